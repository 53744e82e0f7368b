/*
 * Keeps JPEG thumbnails as files in one folder, each named by the 64-bit digest of its key, and
 * tracks each file's size and a use counter in memory under one mutex. The first call to find,
 * keep or bytes lists the folder once and numbers existing files from the oldest modification time
 * up, so those are dropped first. keep writes the file atomically, then drops the entries with the
 * lowest counters until the total fits the bound. find bumps the counter under the lock and reads
 * the file after releasing it.
 */
#include "track/thumbnail_cache.h"

#include <algorithm>
#include <vector>

#include "service/atomic_write.h"
#include "service/file_read.h"
#include "service/paths.h"
#include "service/platform.h"
#include "text/digest.h"
#include "text/utf.h"

namespace {

// The file a key is kept in: a digest of the key.
WideString name_of_key(const Utf8String& key) {
  const std::uint64_t hash = fnv1a_64(key);
  static const char kDigits[] = "0123456789abcdef";
  WideString name;
  // One hex digit per 4-bit shift from 60 down to 0, high digit first, so every name is 16 digits
  // plus ".jpg", 20 characters.
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xF];
  return name + u".jpg";
}

bool is_thumbnail_name(const WideString& name) {
  // Only that shape counts, so load passes over other files in the folder; the digits themselves
  // are not checked.
  return name.size() == 20 && name.compare(16, 4, u".jpg") == 0;
}

}  // namespace

ThumbnailCache::ThumbnailCache(WideString directory, std::uint64_t bound)
    : directory_(std::move(directory)), bound_(bound) {}

WideString ThumbnailCache::file_of(const WideString& name) const {
  return join_path(directory_, name);
}

// What the folder holds, the oldest first, from a listing made once.
void ThumbnailCache::load() {
  if (loaded_) return;
  // Set before listing, so a folder that cannot be listed is not listed again and the cache starts
  // empty.
  loaded_ = true;
  const PlatformOps& os = platform();
  std::vector<DirectoryEntry> listed;
  if (!os.list_directory(directory_, listed)) return;
  std::vector<std::pair<std::int64_t, WideString>> found;
  for (const DirectoryEntry& entry : listed) {
    FileStamp stamp;
    if (entry.is_directory || !is_thumbnail_name(entry.name)) continue;
    if (!os.file_stamp(file_of(entry.name), stamp)) continue;
    found.emplace_back(stamp.modified, entry.name);
    entries_[entry.name].bytes = stamp.size;
    total_ += stamp.size;
  }
  // Sorted by modification time, then name; the counters handed out in that order give older files
  // lower values.
  std::sort(found.begin(), found.end());
  for (const auto& [modified, name] : found) entries_[name].used = ++clock_;
}

bool ThumbnailCache::find(const Utf8String& key, std::string& jpeg) {
  const WideString name = name_of_key(key);
  {
    std::lock_guard<std::mutex> guard(lock_);
    load();
    const auto at = entries_.find(name);
    if (at == entries_.end()) return false;
    at->second.used = ++clock_;
  }
  const PlatformOps& os = platform();
  const FileHandle file = os.open_for_read(file_of(name), DeleteSharing::allowed);
  if (file == kNoFile) return false;
  // At most bound_ bytes are read, the same bound keep enforces on what it writes.
  const bool read = read_whole_file(file, static_cast<std::size_t>(bound_), jpeg);
  os.close_file(file);
  return read && !jpeg.empty();
}

void ThumbnailCache::keep(const Utf8String& key, const std::string& jpeg) {
  // Nothing empty or larger than the whole bound is kept, since such a file could never fit.
  if (jpeg.empty() || jpeg.size() > bound_) return;
  const WideString name = name_of_key(key);
  std::lock_guard<std::mutex> guard(lock_);
  load();
  ensure_directory(directory_);
  if (!write_file_atomic(file_of(name), jpeg)) return;
  Entry& entry = entries_[name];
  // For a key already held, the old size is taken out first; for a new key entry.bytes is 0.
  // Example: total 150, old 10, new 30 gives 170.
  total_ = total_ - entry.bytes + jpeg.size();
  entry.bytes = jpeg.size();
  entry.used = ++clock_;
  // Each round scans for the smallest counter; the entry just kept has the largest, so it is
  // dropped only if everything else already was.
  while (total_ > bound_ && !entries_.empty()) {
    auto oldest = entries_.begin();
    for (auto at = entries_.begin(); at != entries_.end(); ++at) {
      if (at->second.used < oldest->second.used) oldest = at;
    }
    platform().delete_file(file_of(oldest->first));
    total_ -= oldest->second.bytes;
    entries_.erase(oldest);
  }
}

std::uint64_t ThumbnailCache::bytes() {
  std::lock_guard<std::mutex> guard(lock_);
  load();
  return total_;
}

ThumbnailCache& service_thumbnail_cache() {
  static ThumbnailCache cache(join_path(base_directory(), u"TessavinServer-thumbnails"),
                              kThumbnailCacheBytes);
  return cache;
}
