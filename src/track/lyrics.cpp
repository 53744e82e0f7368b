/*
 * Finds and reads a track's lyrics. read_lyrics dispatches on file kind. A lyric file is read and
 * its encoding detected by decode_text. An audio file tries its sidecar .lrc first and falls back
 * to the tag reader's embedded lyrics. has_sidecar_lyrics answers the sidecar question from a
 * sorted listing instead of the disk.
 */
#include "track/lyrics.h"

#include <algorithm>
#include <cstring>

#include "track/file_bytes.h"
#include "track/tag_reader.h"
#include "text/text_encoding.h"
#include "music/kinds.h"

namespace {

bool read_lyric_file(const WideString& path, Lyrics& lyrics) {
  std::string bytes;
  if (!read_listed_bytes(path, kLyricsLimit, bytes)) return false;
  DecodedText decoded = decode_text(bytes);
  lyrics.text = std::move(decoded.text);
  lyrics.encoding = std::move(decoded.encoding);
  return true;
}

}  // namespace

bool find_sidecar_lyrics(const WideString& audio_path, WideString& lrc_path) {
  const WideString name = name_of(audio_path);
  const auto dot = name.rfind(u'.');
  if (dot == WideString::npos) return false;
  // Cuts the extension off the full path, not just the name, so the stem keeps its folder. For
  // "/m/a.b.mp3", the name "a.b.mp3" has length 7 and its last dot at 3. Dropping 4 characters
  // leaves "/m/a.b".
  const WideString stem = audio_path.substr(0, audio_path.size() - (name.size() - dot));
  // Case matters on Linux only; these are the spellings players write.
  for (const char16_t* extension : {u".lrc", u".LRC", u".Lrc"}) {
    const WideString candidate = stem + extension;
    if (listed_file_exists(candidate)) {
      lrc_path = candidate;
      return true;
    }
  }
  return false;
}

bool has_sidecar_lyrics(const WideString& audio_name, const std::vector<WideString>& files) {
  const auto dot = audio_name.rfind(u'.');
  if (dot == WideString::npos) return false;
  const WideString stem = audio_name.substr(0, dot);
  for (const char16_t* extension : {u".lrc", u".LRC", u".Lrc"}) {
    // binary_search needs `files` sorted in WideString comparison order. In an unsorted listing, a
    // sidecar that is present can be missed.
    if (std::binary_search(files.begin(), files.end(), stem + extension)) return true;
  }
  return false;
}

bool read_lyrics(const WideString& full_path, Lyrics& lyrics) {
  const char* kind = file_kind(name_of(full_path));
  if (kind == nullptr) return false;
  if (std::strcmp(kind, "lyric") == 0) return read_lyric_file(full_path, lyrics);
  if (std::strcmp(kind, "audio") != 0 || !listed_file_exists(full_path)) return false;
  WideString sidecar;
  // A sidecar that exists but cannot be read, or is larger than kLyricsLimit, falls through to the
  // embedded lyrics.
  if (find_sidecar_lyrics(full_path, sidecar) && read_lyric_file(sidecar, lyrics)) return true;
  return read_embedded_lyrics(full_path, lyrics.text, lyrics.encoding);
}
