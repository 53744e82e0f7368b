// Embedded pictures and lyrics, from a file the adapter opened.
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/xiphcomment.h>

#include "track/tag_values.h"
#include "track/taglib_pictures.h"

namespace {

bool picture_list_bytes(const TagLib::List<TagLib::FLAC::Picture*>& pictures, std::string& bytes) {
  PictureChoice choice;
  const TagLib::FLAC::Picture* chosen = nullptr;
  for (const TagLib::FLAC::Picture* picture : pictures) {
    if (picture->data().isEmpty()) continue;
    if (choice.offer(number_of(picture->type()) == TagLib::FLAC::Picture::FrontCover)) {
      chosen = picture;
    }
  }
  if (chosen == nullptr) return false;
  bytes.assign(chosen->data().data(), chosen->data().size());
  return true;
}

bool id3v2_picture(const TagLib::ID3v2::Tag* tag, std::string& bytes) {
  if (tag == nullptr) return false;
  PictureChoice choice;
  const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
  // Frames that are not attached-picture frames, or hold no image, are skipped before being
  // offered.
  for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (picture == nullptr || picture->picture().isEmpty()) continue;
    if (choice.offer(number_of(picture->type()) ==
                     TagLib::ID3v2::AttachedPictureFrame::FrontCover)) {
      chosen = picture;
    }
  }
  if (chosen == nullptr) return false;
  bytes.assign(chosen->picture().data(), chosen->picture().size());
  return true;
}

bool mp4_picture(TagLib::MP4::File& file, std::string& bytes) {
  TagLib::MP4::Tag* tag = file.tag();
  if (tag == nullptr || !tag->contains("covr")) return false;
  // MP4 art carries no picture type: the first one is the cover.
  for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
    // Entries with no data are passed over, so the first non-empty one is taken.
    if (art.data().isEmpty()) continue;
    bytes.assign(art.data().data(), art.data().size());
    return true;
  }
  return false;
}

bool asf_picture(TagLib::ASF::File& file, std::string& bytes) {
  TagLib::ASF::Tag* tag = file.tag();
  if (tag == nullptr || !tag->contains("WM/Picture")) return false;
  PictureChoice choice;
  // Unlike the FLAC and ID3v2 readers, bytes are overwritten each time offer accepts a picture,
  // and choice.found reports whether any was.
  for (const TagLib::ASF::Attribute& attribute : tag->attribute("WM/Picture")) {
    const TagLib::ASF::Picture picture = attribute.toPicture();
    if (!picture.isValid() || picture.picture().isEmpty()) continue;
    if (choice.offer(number_of(picture.type()) == TagLib::ASF::Picture::FrontCover)) {
      bytes.assign(picture.picture().data(), picture.picture().size());
    }
  }
  return choice.found;
}

// APE keeps a picture as an item "Cover Art (<type>)": a file name, a zero
// byte, then the image.
bool ape_picture(TagLib::APE::File& file, std::string& bytes) {
  TagLib::APE::Tag* tag = file.APETag(false);
  if (tag == nullptr) return false;
  PictureChoice choice;
  for (const auto& item : tag->itemListMap()) {
    const Utf8String key = utf8(item.first.upper());
    // Keys are upper-cased, so both the prefix test and the front-cover test ignore case; only
    // binary items count.
    if (key.rfind("COVER ART (", 0) != 0 || item.second.type() != TagLib::APE::Item::Binary) {
      continue;
    }
    const TagLib::ByteVector data = item.second.binaryData();
    // The image starts after the first zero byte: a nine-character file name, then zero, then the
    // image gives zero = 9 and bytes from offset 10. An item with no zero byte, or nothing after
    // it, is skipped.
    const int zero = data.find('\0');
    if (zero < 0 || static_cast<unsigned>(zero) + 1 >= data.size()) continue;
    // Only the exact key "COVER ART (FRONT)" is offered as a front cover.
    if (choice.offer(key == "COVER ART (FRONT)")) {
      bytes.assign(data.data() + zero + 1, data.size() - zero - 1);
    }
  }
  return choice.found;
}

const char* id3v2_encoding_name(const TagLib::ID3v2::UnsynchronizedLyricsFrame& frame);

}  // namespace

bool embedded_picture(const TaggedFile& tagged, std::string& bytes) {
  TagLib::File* file = tagged.file.get();
  switch (tagged.container) {
    case Container::flac: {
      auto* flac = static_cast<TagLib::FLAC::File*>(file);
      // Native PICTURE blocks first, then pictures in the Xiph comment, then an ID3v2 tag; ||
      // stops at the first source that yields one.
      return picture_list_bytes(flac->pictureList(), bytes) ||
             (flac->hasXiphComment() &&
              picture_list_bytes(flac->xiphComment()->pictureList(), bytes)) ||
             id3v2_picture(id3v2_of(tagged), bytes);
    }
    case Container::vorbis:
    case Container::opus:
    case Container::ogg_flac:
    case Container::speex: {
      // The Ogg types keep their tag as a Xiph comment; a tag of another type gives false.
      auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag());
      return comment != nullptr && picture_list_bytes(comment->pictureList(), bytes);
    }
    case Container::mp4:
      return mp4_picture(*static_cast<TagLib::MP4::File*>(file), bytes);
    case Container::asf:
      return asf_picture(*static_cast<TagLib::ASF::File*>(file), bytes);
    case Container::ape:
      return ape_picture(*static_cast<TagLib::APE::File*>(file), bytes);
    default:
      // MPEG, raw AAC and WAV reach here; id3v2_of gives nullptr for containers without an ID3v2
      // tag, and id3v2_picture then returns false.
      return id3v2_picture(id3v2_of(tagged), bytes);
  }
}

namespace {

const char* id3v2_encoding_name(const TagLib::ID3v2::UnsynchronizedLyricsFrame& frame) {
  // Switching on the number means a stored value no enumerator names, and the UTF8 enumerator
  // itself, both fall to UTF-8.
  switch (number_of(frame.textEncoding())) {
    case TagLib::String::Latin1:
      return "ISO-8859-1";
    case TagLib::String::UTF16:
      return "UTF-16";
    case TagLib::String::UTF16BE:
      return "UTF-16BE";
    case TagLib::String::UTF16LE:
      return "UTF-16LE";
    default:
      return "UTF-8";
  }
}

}  // namespace

bool embedded_lyrics(const TaggedFile& tagged, Utf8String& text, Utf8String& encoding) {
  // Reads the property map itself; callers that already hold one use the overload below so it is
  // not read twice.
  return embedded_lyrics(tagged, tagged.file->properties(), text, encoding);
}

bool embedded_lyrics(const TaggedFile& tagged, const TagLib::PropertyMap& map, Utf8String& text,
                     Utf8String& encoding) {
  // USLT frames come first; the first with non-empty text wins, its text converted to UTF-8 while
  // encoding names what the frame declared.
  if (const TagLib::ID3v2::Tag* tag = id3v2_of(tagged)) {
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("USLT")) {
      const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame);
      if (lyrics == nullptr || lyrics->text().isEmpty()) continue;
      text = utf8(lyrics->text());
      encoding = id3v2_encoding_name(*lyrics);
      return true;
    }
  }
  // Vorbis comments, MP4 "\251lyr", APE "Lyrics" and WMA "WM/Lyrics" all
  // come out as LYRICS, and those formats store text as UTF-8 or UTF-16.
  const auto found = first_value(map, {"LYRICS", "UNSYNCEDLYRICS"});
  if (!found) return false;
  text = *found;
  // Only ASF reports UTF-16; the text itself is UTF-8 from first_value either way.
  encoding = tagged.container == Container::asf ? "UTF-16" : "UTF-8";
  return true;
}
