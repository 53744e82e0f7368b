/*
 * Reads and probes listed files through open_listed_file and the platform seam, and splits paths
 * at the platform's separators. Each function opens and closes its own handle, so no handle
 * outlives a call.
 */
#include "track/file_bytes.h"

#include "music/listed_file.h"
#include "service/file_read.h"
#include "service/platform.h"

bool read_listed_bytes(const WideString& full_path, std::size_t limit, std::string& bytes) {
  const FileHandle file = open_listed_file(full_path, DeleteSharing::allowed);
  if (file == kNoFile) return false;
  const bool ok = read_whole_file(file, limit, bytes);
  platform().close_file(file);
  return ok;
}

bool listed_file_exists(const WideString& full_path) {
  const FileHandle file = open_listed_file(full_path, DeleteSharing::allowed);
  if (file == kNoFile) return false;
  platform().close_file(file);
  return true;
}

// With no separator, the parent is empty and the name is the whole path. A trailing separator
// gives an empty name.
WideString parent_of(const WideString& full_path) {
  const auto cut = full_path.find_last_of(platform().path_separators);
  return cut == WideString::npos ? WideString() : full_path.substr(0, cut);
}

WideString name_of(const WideString& full_path) {
  const auto cut = full_path.find_last_of(platform().path_separators);
  return cut == WideString::npos ? full_path : full_path.substr(cut + 1);
}
