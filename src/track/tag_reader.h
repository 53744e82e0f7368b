#pragma once
// The seam between the facts of a track and the tag library that reads
// them: a table of operations, as the decoder's. The TagLib adapter
// (taglib_*.cpp) fills it in; tests install a fake to script a reader that
// fails or throws. Every operation opens `full_path`, a resolved file of a
// listed audio kind, through the platform seam and reads it only.
#include <string>

#include "track/track_info.h"

struct TagReaderOps {
  // Tags, audio properties and ReplayGain, and whether a picture or lyrics
  // are embedded (has_cover, has_lyrics). False when the file cannot be
  // opened or a read of it fails; a file the library cannot make sense of
  // leaves the fields absent and still counts as read.
  bool (*read_facts)(const WideString& full_path, TrackInfo& info);
  // The embedded front cover's bytes, else the first embedded picture's.
  // False when there is none or the file cannot be read.
  bool (*read_picture)(const WideString& full_path, std::string& bytes);
  // The embedded lyrics as UTF-8, and the text encoding the tag stored them
  // in ("UTF-8", "UTF-16", "UTF-16BE", "ISO-8859-1"). False when there are
  // none.
  bool (*read_lyrics)(const WideString& full_path, Utf8String& text, Utf8String& encoding);
};

// The reader in force: TagLib's unless a test installed another.
const TagReaderOps& tag_reader_ops();
// TagLib's own table, defined by the adapter.
const TagReaderOps& taglib_tag_reader_ops();
// Installs `ops` (or TagLib's table again for nullptr). Tests only.
void set_tag_reader_ops(const TagReaderOps* ops);

// The operations of the reader in force.
inline bool read_tagged_facts(const WideString& full_path, TrackInfo& info) {
  return tag_reader_ops().read_facts(full_path, info);
}
inline bool read_embedded_picture(const WideString& full_path, std::string& bytes) {
  return tag_reader_ops().read_picture(full_path, bytes);
}
inline bool read_embedded_lyrics(const WideString& full_path, Utf8String& text,
                                 Utf8String& encoding) {
  return tag_reader_ops().read_lyrics(full_path, text, encoding);
}
