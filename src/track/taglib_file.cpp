/*
 * Opens an audio file as the TagLib file type its extension names, checking the first Ogg packet
 * for .ogg and .opus names, and supplies the small readers the rest of the adapter shares.
 * open_tagged picks a Container with container_of, opens the file through open_listed_file into a
 * PlatformStream held by TaggedFile, then builds the matching TagLib::File over that stream.
 * id3v2_of and the other readers downcast tagged.file according to tagged.container, so the two
 * must stay in step. first_value and all_values turn property-map values into trimmed UTF-8
 * through utf8, dropping blank ones.
 */
#include "track/taglib_file.h"

#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include "music/kinds.h"
#include "music/listed_file.h"
#include "text/utf.h"

namespace {

// An Ogg file's first packet names its codec, whatever the file is called.
Container ogg_codec(PlatformStream& stream, Container fallback) {
  // After reading 64 bytes the stream is rewound, so TagLib starts from the file's beginning.
  const TagLib::ByteVector head = stream.readBlock(64);
  stream.seek(0);
  if (head.size() < 28 || !head.startsWith("OggS")) return fallback;
  // Byte 26 of an Ogg page header is its segment count; the first packet begins after the 27-byte
  // header and that many lacing bytes. With one segment it starts at 28, so the 8 bytes compared
  // need a head of at least 36.
  const unsigned start = 27u + static_cast<unsigned char>(head[26]);
  if (head.size() < start + 8) return fallback;
  const TagLib::ByteVector packet = head.mid(start, 8);
  if (packet.startsWith("OpusHead")) return Container::opus;
  if (packet.startsWith("\x01vorbis")) return Container::vorbis;
  if (packet.startsWith("\x7f" "FLAC")) return Container::ogg_flac;
  if (packet.startsWith("Speex   ")) return Container::speex;
  return fallback;
}

bool container_of(const Utf8String& extension, Container& container) {
  static const struct {
    const char* extension;
    Container container;
  } kKinds[] = {
      {"mp3", Container::mpeg}, {"aac", Container::aac},    {"flac", Container::flac},
      {"m4a", Container::mp4},  {"mp4", Container::mp4},    {"wma", Container::asf},
      {"ape", Container::ape},  {"wav", Container::wav},    {"ogg", Container::vorbis},
      {"opus", Container::opus},
  };
  for (const auto& kind : kKinds) {
    // The comparison is exact: only extension text equal to an entry matches, and anything else
    // makes open_tagged fail.
    if (extension == kind.extension) {
      container = kind.container;
      return true;
    }
  }
  return false;
}

}  // namespace

bool open_tagged(const WideString& full_path, bool with_properties, TaggedFile& tagged) {
  const auto cut = full_path.find_last_of(platform().path_separators);
  const WideString name = cut == WideString::npos ? full_path : full_path.substr(cut + 1);
  // Only the last path component is searched, so a dot in a directory name cannot supply an
  // extension.
  if (!container_of(extension_text(name), tagged.container)) return false;
  // Others may delete or rename the file meanwhile; what was read stays read.
  const FileHandle handle = open_listed_file(full_path, DeleteSharing::allowed);
  if (handle == kNoFile) return false;
  // The stream is stored before the file is built over it; TaggedFile declares stream first, so
  // the file is destroyed before its stream.
  tagged.stream = std::make_unique<PlatformStream>(handle);
  PlatformStream* stream = tagged.stream.get();
  // Only .ogg and .opus names are checked; a .ogg holding Opus, FLAC or Speex becomes that
  // container.
  if (tagged.container == Container::vorbis || tagged.container == Container::opus) {
    tagged.container = ogg_codec(*stream, tagged.container);
  }
  const auto style = TagLib::AudioProperties::Average;
  TagLib::ID3v2::FrameFactory* frames = TagLib::ID3v2::FrameFactory::instance();
  switch (tagged.container) {
    case Container::mpeg:
      tagged.file = std::make_unique<TagLib::MPEG::File>(stream, frames, with_properties, style);
      break;
    case Container::aac:  // raw ADTS: TagLib reads its ID3 tags only
      tagged.file = std::make_unique<TagLib::MPEG::File>(stream, frames, false, style);
      break;
    case Container::flac:
      tagged.file = std::make_unique<TagLib::FLAC::File>(stream, frames, with_properties, style);
      break;
    case Container::mp4:
      tagged.file = std::make_unique<TagLib::MP4::File>(stream, with_properties, style);
      break;
    case Container::asf:
      tagged.file = std::make_unique<TagLib::ASF::File>(stream, with_properties, style);
      break;
    case Container::ape:
      tagged.file = std::make_unique<TagLib::APE::File>(stream, with_properties, style);
      break;
    case Container::wav:
      tagged.file = std::make_unique<TagLib::RIFF::WAV::File>(stream, with_properties, style);
      break;
    case Container::vorbis:
      tagged.file = std::make_unique<TagLib::Ogg::Vorbis::File>(stream, with_properties, style);
      break;
    case Container::opus:
      tagged.file = std::make_unique<TagLib::Ogg::Opus::File>(stream, with_properties, style);
      break;
    case Container::ogg_flac:
      tagged.file = std::make_unique<TagLib::Ogg::FLAC::File>(stream, with_properties, style);
      break;
    case Container::speex:
      tagged.file = std::make_unique<TagLib::Ogg::Speex::File>(stream, with_properties, style);
      break;
  }
  // True means no read on the stream failed while TagLib parsed; tagged keeps its stream and file
  // even when this is false.
  return !stream->failed();
}

TagLib::ID3v2::Tag* id3v2_of(const TaggedFile& tagged) {
  TagLib::File* file = tagged.file.get();
  switch (tagged.container) {
    case Container::mpeg:
    case Container::aac: {
      auto* mpeg = static_cast<TagLib::MPEG::File*>(file);
      // hasID3v2Tag is checked first and ID3v2Tag(false) creates no tag, so a file without one
      // gives nullptr.
      return mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag(false) : nullptr;
    }
    case Container::flac: {
      auto* flac = static_cast<TagLib::FLAC::File*>(file);
      return flac->hasID3v2Tag() ? flac->ID3v2Tag(false) : nullptr;
    }
    case Container::wav: {
      auto* wav = static_cast<TagLib::RIFF::WAV::File*>(file);
      return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    }
    default:
      return nullptr;
  }
}

Utf8String utf8(const TagLib::String& text) {
  return utf16_to_utf8(utf8_to_utf16(text.to8Bit(true)));
}

// Keys are tried in order and, within a key, values in tag order, skipping those blank after
// trimming. TITLE holding {"  ", "Song"} gives "Song"; a key whose values are all blank moves on
// to the next key.
std::optional<Utf8String> first_value(const TagLib::PropertyMap& map,
                                      std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = map.find(key);
    if (found == map.end()) continue;
    for (const TagLib::String& value : found->second) {
      const Utf8String text = utf8(value.stripWhiteSpace());
      if (!text.empty()) return text;
    }
  }
  return std::nullopt;
}

// One key, no fallback; blank values are dropped, so the result can be empty even when the key is
// present.
std::vector<Utf8String> all_values(const TagLib::PropertyMap& map, const char* key) {
  std::vector<Utf8String> values;
  const auto found = map.find(key);
  if (found == map.end()) return values;
  for (const TagLib::String& value : found->second) {
    Utf8String text = utf8(value.stripWhiteSpace());
    if (!text.empty()) values.push_back(std::move(text));
  }
  return values;
}

