// The TagLib adapter's table: opens a listed audio file as the TagLib file
// type its kind names (taglib_file.cpp), and hands out plain records.
#include "track/tag_reader.h"
#include "track/taglib_facts.h"
#include "track/taglib_file.h"
#include "track/taglib_pictures.h"

namespace {

// False when the file cannot be read whole and unchanged.
bool read_facts_once(const WideString& full_path, TrackInfo& info) {
  TaggedFile tagged;
  if (!open_tagged(full_path, true, tagged)) return false;
  if (tagged.file->isValid()) {
    const TagLib::PropertyMap map = tagged.file->properties();
    read_tags(map, info);
    read_legacy_page_texts(tagged, info);
    // A sheet in the tags wins over the block, which has no titles.
    if (info.cue_sheet.empty()) info.cue_sheet = flac_cuesheet_text(tagged);
    read_gains(tagged, map, info);
    read_properties(tagged, info);
    std::string picture;
    info.has_cover = embedded_picture(tagged, picture);
    Utf8String lyrics, encoding;
    info.has_lyrics = embedded_lyrics(tagged, map, lyrics, encoding);
  } else if (tagged.container == Container::aac) {
    read_properties(tagged, info);
  }
  return !tagged.stream->failed() && !tagged.stream->changed();
}

bool taglib_facts(const WideString& full_path, TrackInfo& info) {
  // A file being written while it is read gets one more chance, so the
  // answer is that of one version of it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TrackInfo read;
    if (read_facts_once(full_path, read)) {
      info = read;
      return true;
    }
  }
  return false;
}

bool taglib_picture(const WideString& full_path, std::string& bytes) {
  TaggedFile tagged;
  if (!open_tagged(full_path, false, tagged) || !tagged.file->isValid()) return false;
  return embedded_picture(tagged, bytes) && !tagged.stream->failed();
}

bool taglib_lyrics(const WideString& full_path, Utf8String& text, Utf8String& encoding) {
  TaggedFile tagged;
  if (!open_tagged(full_path, false, tagged) || !tagged.file->isValid()) return false;
  return embedded_lyrics(tagged, text, encoding) && !tagged.stream->failed();
}

}  // namespace

const TagReaderOps& taglib_tag_reader_ops() {
  static const TagReaderOps kTagLibOps = {taglib_facts, taglib_picture, taglib_lyrics};
  return kTagLibOps;
}
