#include "sheet/sheet_file.h"

#include "music/kinds.h"
#include "service/file_read.h"
#include "service/platform.h"
#include "text/converter.h"
#include "text/legacy_page.h"
#include "text/text_encoding.h"

namespace {

// A sheet as text. The detector is a poor judge of a short sheet in GBK or
// Big5 (it took one with the single title 甜蜜蜜 for Arabic), so where it
// names a single-byte page, the bytes are also scored against the CJK pages
// as tags are; a page they fit wins. Its guesses of Cyrillic pages, which it
// tells well and whose letters would also fit GBK, are kept.
Utf8String sheet_text(const std::string& bytes) {
  DecodedText decoded = decode_text(bytes);
  const Utf8String& found = decoded.encoding;
  const bool multibyte = found.rfind("UTF-", 0) == 0 || found == "GB18030" || found == "BIG5" ||
                         found == "SHIFT_JIS" || found == "EUC-JP" || found == "EUC-KR" ||
                         found == "UHC" || found == "ISO-2022-JP" || found == "ISO-2022-KR" ||
                         found == "HZ-GB-2312";
  const bool cyrillic = found == "WINDOWS-1251" || found == "KOI8-R" || found == "KOI8-U" ||
                        found == "IBM866" || found == "IBM855" || found == "ISO-8859-5" ||
                        found == "MAC-CYRILLIC";
  if (!multibyte && !cyrillic) {
    const Utf8String page = legacy_page(bytes);
    Utf8String text;
    if (!page.empty() && page != kWesternPage && convert_to_utf8(page, bytes, text)) return text;
  }
  return std::move(decoded.text);
}

}  // namespace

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
  return ok && parse_cue_sheet(sheet_text(bytes), sheet);
}
