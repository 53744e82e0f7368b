#pragma once
// Thumbnails kept on disk, one file each in a folder of the base directory,
// within a bound of bytes: the least recently used go first. A thumbnail is
// found by a key that names everything it was made from (the cover's files
// and their stamps, and the size), so a changed cover is never answered
// from an old one.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "text/strings.h"

inline constexpr std::uint64_t kThumbnailCacheBytes = std::uint64_t{200} << 20;

class ThumbnailCache {
 public:
  ThumbnailCache(WideString directory, std::uint64_t bound);
  // The thumbnail kept under `key`, marked as used now; false when there is
  // none (or it cannot be read).
  bool find(const Utf8String& key, std::string& jpeg);
  // Keeps `jpeg` under `key`, dropping the least recently used thumbnails
  // while the folder holds more than the bound. Nothing is kept when the
  // folder cannot be written.
  void keep(const Utf8String& key, const std::string& jpeg);
  std::uint64_t bytes();  // held now

 private:
  struct Entry {
    std::uint64_t bytes = 0;
    std::uint64_t used = 0;  // a count that grows with every use
  };
  void load();
  WideString file_of(const WideString& name) const;

  WideString directory_;
  std::uint64_t bound_;
  std::mutex lock_;
  bool loaded_ = false;
  std::map<WideString, Entry> entries_;
  std::uint64_t total_ = 0;
  std::uint64_t clock_ = 0;
};

// The service's own cache, in "TessavinServer-thumbnails" in the base directory.
ThumbnailCache& service_thumbnail_cache();
