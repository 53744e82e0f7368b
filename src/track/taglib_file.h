#pragma once
// Inside the TagLib adapter only: a listed audio file opened as the TagLib
// file type its kind (or, for Ogg, its first packet) names, and the small
// helpers every part of the adapter reads it with.
#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "track/taglib_stream.h"

enum class Container { mpeg, aac, flac, mp4, asf, ape, wav, vorbis, opus, ogg_flac, speex };

struct TaggedFile {
  std::unique_ptr<PlatformStream> stream;  // outlives the file that reads it
  std::unique_ptr<TagLib::File> file;
  Container container = Container::mpeg;
};

// Opens `full_path` (a listed audio file) through the platform seam, with
// audio properties when `with_properties`; false when it cannot be opened,
// is of no kind TagLib reads, or a read failed.
bool open_tagged(const WideString& full_path, bool with_properties, TaggedFile& tagged);

// The file's ID3v2 tag, where its container can carry one.
TagLib::ID3v2::Tag* id3v2_of(const TaggedFile& tagged);

// Through UTF-16 and back: whatever a crafted tag holds, the text is
// well-formed UTF-8, each ill-formed part one U+FFFD.
Utf8String utf8(const TagLib::String& text);

// The first non-empty value of the first of `keys` the map holds.
std::optional<Utf8String> first_value(const TagLib::PropertyMap& map,
                                      std::initializer_list<const char*> keys);
// Every non-blank value of `key`, in the tag's order.
std::vector<Utf8String> all_values(const TagLib::PropertyMap& map, const char* key);

// TagLib keeps a picture's type and a frame's encoding as the file had them,
// so a crafted file can hold a value no enumerator has, which must not be
// loaded as the enumeration: such values are looked at as numbers only.
template <typename Enumeration>
long number_of(Enumeration value) {
  std::underlying_type_t<Enumeration> number{};
  static_assert(sizeof number == sizeof value);
  std::memcpy(&number, &value, sizeof number);
  return static_cast<long>(number);
}
