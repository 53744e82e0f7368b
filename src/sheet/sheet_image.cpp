/*
 * Picks, from the names listed in a sheet's folder, the file a FILE line means. A name that could
 * leave the folder is refused first. Then an exact match ignoring ASCII case is tried, and only
 * when there is none, a match on the name without its extension among audio files.
 */
#include "sheet/sheet_image.h"

#include <cstring>

#include "music/kinds.h"
#include "text/utf.h"

namespace {

bool is_plain_name(const Utf8String& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Separators and drive letters reach out of the folder; control bytes
    // are no part of a name a ripper writes.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

WideString stem_of(const WideString& name) {
  const auto dot = name.rfind(u'.');
  // A leading dot is no extension: ".ape" stays whole, while "CDImage.wav" gives "CDImage".
  return dot == WideString::npos || dot == 0 ? name : name.substr(0, dot);
}

bool is_audio(const WideString& name) {
  const char* kind = file_kind(name);
  return kind != nullptr && std::strcmp(kind, "audio") == 0;
}

}  // namespace

WideString match_sheet_image(const Utf8String& file_name,
                             const std::vector<WideString>& folder_names) {
  if (!is_plain_name(file_name)) return {};
  const WideString wanted = fold_ascii(utf8_to_utf16(file_name));
  WideString found;
  int matches = 0;
  for (const WideString& name : folder_names) {
    if (fold_ascii(name) == wanted) {
      found = name;
      ++matches;
    }
  }
  if (matches == 1) return is_audio(found) ? found : WideString();
  if (matches > 1) return {};  // "a.wav" and "A.WAV" on a case-sensitive disk
  // Reached only with no exact match, so the count starts again at zero; FILE "CDImage.wav" with
  // "cdimage.APE" in the folder matches by the stem "cdimage" if file_kind calls it audio.
  const WideString wanted_stem = stem_of(wanted);
  for (const WideString& name : folder_names) {
    if (is_audio(name) && fold_ascii(stem_of(name)) == wanted_stem) {
      found = name;
      ++matches;
    }
  }
  return matches == 1 ? found : WideString();
}
