#include "music/listed_file.h"

#include "music/kinds.h"

bool is_listed_kind(const WideString& full_path) {
  const auto cut = full_path.find_last_of(platform().path_separators);
  return file_kind(cut == WideString::npos ? full_path : full_path.substr(cut + 1)) != nullptr;
}

FileHandle open_listed_file(const WideString& full_path, DeleteSharing sharing) {
  if (!is_listed_kind(full_path)) return kNoFile;
  const PlatformOps& os = platform();
  const FileHandle file = os.open_for_read(full_path, sharing);
  if (file == kNoFile) return kNoFile;
  // The name asked for need not be the file's own: on Windows the short name
  // DIARY~1.APE opens diary.apex, and a link may carry any name. The kind
  // must hold for the file actually opened, and when its name cannot be told
  // the file is not served.
  WideString opened;
  if (!os.opened_path(file, full_path, opened) || !is_listed_kind(opened)) {
    os.close_file(file);
    return kNoFile;
  }
  return file;
}
