// Tag text declared as ISO-8859-1 read in the code page it was written in.
// TagLib's default handlers keep such text byte for byte (each byte one
// character of U+0000-U+00FF), so the bytes are taken back here and judged
// together once the whole tag is read. TagLib's own handler hooks are
// process-wide and see one field at a time, which suits neither a judgement
// over all fields nor files read on several threads at once.
#include <taglib/id3v1tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <map>

#include "text/converter.h"
#include "text/legacy_page.h"
#include "track/taglib_facts.h"

namespace {

// The texts of the file's Latin-1 tags and frames, by the UTF-8 the property
// map gave for them (whitespace stripped, as the facts take it).
using Latin1Texts = std::map<Utf8String, std::string>;

void add(const TagLib::String& value, Latin1Texts& texts) {
  const TagLib::String text = value.stripWhiteSpace();
  for (const wchar_t c : text) {
    if (static_cast<unsigned long>(c) > 0xFF) return;  // not from Latin-1 bytes
  }
  if (!text.isEmpty()) texts.emplace(utf8(text), text.to8Bit(false));
}

Latin1Texts latin1_texts(const TaggedFile& tagged) {
  Latin1Texts texts;
  if (const TagLib::ID3v2::Tag* tag = id3v2_of(tagged)) {
    for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
      const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
      if (text == nullptr || number_of(text->textEncoding()) != TagLib::String::Latin1) continue;
      for (const TagLib::String& field : text->fieldList()) add(field, texts);
    }
  }
  if (tagged.container == Container::mpeg) {
    auto* mpeg = static_cast<TagLib::MPEG::File*>(tagged.file.get());
    if (mpeg->hasID3v1Tag()) {
      const TagLib::ID3v1::Tag* tag = mpeg->ID3v1Tag(false);
      for (const TagLib::String& field : {tag->title(), tag->artist(), tag->album()}) {
        add(field, texts);
      }
    }
  }
  if (tagged.container == Container::wav) {
    auto* wav = static_cast<TagLib::RIFF::WAV::File*>(tagged.file.get());
    if (wav->hasInfoTag()) {
      for (const auto& field : wav->InfoTag()->fieldListMap()) add(field.second, texts);
    }
  }
  return texts;
}

}  // namespace

void read_legacy_page_texts(const TaggedFile& tagged, TrackInfo& info) {
  const Latin1Texts texts = latin1_texts(tagged);
  if (texts.empty()) return;
  std::string joined;
  for (const auto& text : texts) {
    joined += text.second;
    joined += '\n';
  }
  const Utf8String page = legacy_page(joined);
  if (page.empty()) return;
  for (std::optional<Utf8String>* field :
       {&info.title, &info.artist, &info.album, &info.album_artist, &info.genre, &info.composer}) {
    if (!*field) continue;
    const auto found = texts.find(**field);
    Utf8String decoded;
    if (found != texts.end() && convert_to_utf8(page, found->second, decoded)) *field = decoded;
  }
}
