#include "sheet/sheet_file.h"

#include "music/kinds.h"
#include "service/file_read.h"
#include "service/platform.h"
#include "text/text_encoding.h"

bool is_sheet_name(const WideString& name) { return has_extension(name, u".cue"); }

bool read_sheet_file(const WideString& full_path, CueSheet& sheet) {
  const PlatformOps& os = platform();
  const auto cut = full_path.find_last_of(os.path_separators);
  if (!is_sheet_name(cut == WideString::npos ? full_path : full_path.substr(cut + 1))) {
    return false;
  }
  const FileHandle file = os.open_for_read(full_path, DeleteSharing::allowed);
  if (file == kNoFile) return false;
  WideString opened;
  std::string bytes;
  const bool ok = os.opened_path(file, full_path, opened) && is_sheet_name(opened) &&
                  read_whole_file(file, kMaxCueSheetBytes, bytes);
  os.close_file(file);
  return ok && parse_cue_sheet(decode_text(bytes).text, sheet);
}
