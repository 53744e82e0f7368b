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
  std::uint64_t size = 0;
  bool ok = os.opened_path(file, full_path, opened) && is_sheet_name(opened) &&
            os.file_size(file, size) && size <= kMaxCueSheetBytes;
  std::string bytes;
  if (ok) {
    // One more byte than the size: a file that grew meanwhile shows as too big.
    bytes.assign(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    ok = read_up_to(file, bytes.data(), bytes.size(), got) && got <= kMaxCueSheetBytes;
    bytes.resize(got);
  }
  os.close_file(file);
  return ok && parse_cue_sheet(decode_text(bytes).text, sheet);
}
