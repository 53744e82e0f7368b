// Tags, ReplayGain and audio properties, from a file the adapter opened.
#include "track/taglib_facts.h"

#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include "track/replay_gain.h"
#include "track/tag_values.h"

// Each single field takes the first non-blank value of its key and is left empty when the tag has
// none; artists and genres keep every value instead.
void read_tags(const TagLib::PropertyMap& map, TrackInfo& info) {
  info.title = first_value(map, {"TITLE"});
  info.artist = first_value(map, {"ARTIST"});
  info.album = first_value(map, {"ALBUM"});
  // Keys are tried in order: an absent or blank ALBUMARTIST falls back to "ALBUM ARTIST".
  info.album_artist = first_value(map, {"ALBUMARTIST", "ALBUM ARTIST"});
  info.genre = first_value(map, {"GENRE"});
  info.composer = first_value(map, {"COMPOSER"});
  // Several artists or genres as several values: ID3v2.4 lists, repeated
  // Vorbis comments, MP4 and ASF lists.
  info.artists = all_values(map, "ARTIST");
  info.genres = all_values(map, "GENRE");
  if (const auto compilation = first_value(map, {"COMPILATION"})) {
    // "1" gives true; "0", or text where leading_number finds no number (value_or(0)), gives
    // false. Without the key, compilation keeps whatever it held.
    info.compilation = leading_number(*compilation).value_or(0) > 0;
  }
  if (const auto total = first_value(map, {"TRACKTOTAL", "TOTALTRACKS"})) {
    info.track_total = leading_number(*total);
  }
  if (const auto total = first_value(map, {"DISCTOTAL", "TOTALDISCS"})) {
    info.disc_total = leading_number(*total);
  }
  // Runs after the separate total keys, so number_and_total is handed track_total and disc_total
  // already filled from them when the tag had them.
  number_and_total(first_value(map, {"TRACKNUMBER"}), info.track, info.track_total);
  number_and_total(first_value(map, {"DISCNUMBER"}), info.disc, info.disc_total);
  // DATE wins over YEAR, which wins over ORIGINALDATE; year_and_date sees only the first non-blank
  // of these.
  if (const auto date = first_value(map, {"DATE", "YEAR", "ORIGINALDATE"})) {
    year_and_date(*date, info.year, info.date);
  }
  // Vorbis comments and APEv2 both give it under this key, any case.
  if (const auto sheet = first_value(map, {"CUESHEET"})) info.cue_sheet = *sheet;
}

// A value TagLib's property map leaves out: MP4 keeps ReplayGain in
// "----:com.apple.iTunes:<key>" items and ASF in attributes of the key's
// name, both in any case.
namespace {

// Both the wanted key and each stored name are upper-cased, so case is ignored:
// "replaygain_track_gain" on MP4 looks for "----:COM.APPLE.ITUNES:REPLAYGAIN_TRACK_GAIN". A
// matching item with no string values is passed over and the search goes on; other containers, and
// files without such a tag, give nullopt.
std::optional<Utf8String> raw_value(const TaggedFile& tagged, const char* key) {
  const TagLib::String wanted = TagLib::String(key).upper();
  if (tagged.container == Container::mp4) {
    const TagLib::MP4::Tag* tag = static_cast<TagLib::MP4::File*>(tagged.file.get())->tag();
    if (tag == nullptr) return std::nullopt;
    const TagLib::String name = TagLib::String("----:COM.APPLE.ITUNES:") + wanted;
    for (const auto& item : tag->itemMap()) {
      if (item.first.upper() != name) continue;
      const TagLib::StringList values = item.second.toStringList();
      if (!values.isEmpty()) return utf8(values.front().stripWhiteSpace());
    }
  }
  if (tagged.container == Container::asf) {
    const TagLib::ASF::Tag* tag = static_cast<TagLib::ASF::File*>(tagged.file.get())->tag();
    if (tag == nullptr) return std::nullopt;
    for (const auto& attributes : tag->attributeListMap()) {
      // Only the first value of the first matching, non-empty attribute list is used.
      if (attributes.first.upper() != wanted || attributes.second.isEmpty()) continue;
      return utf8(attributes.second.front().toString().stripWhiteSpace());
    }
  }
  return std::nullopt;
}

}  // namespace

// The lookup handed to read_replay_gain prefers the property map and asks raw_value only when the
// map has no non-blank value under that exact key.
void read_gains(const TaggedFile& tagged, const TagLib::PropertyMap& map, TrackInfo& info) {
  read_replay_gain(
      [&](const char* key) {
        auto value = first_value(map, {key});
        return value ? value : raw_value(tagged, key);
      },
      info);
}

namespace {

// Properties that mean "unknown" when zero are left out.
void set_positive(std::optional<int>& field, int value) {
  if (value > 0) field = value;
}

}  // namespace

void read_properties(const TaggedFile& tagged, TrackInfo& info) {
  // Set before the properties check so an ADTS file, opened without audio properties, still gets
  // its codec if the early return below is taken; the switch leaves it untouched for this
  // container.
  if (tagged.container == Container::aac) {
    info.codec = "aac";
    info.lossless = false;
  }
  const TagLib::AudioProperties* properties = tagged.file->audioProperties();
  if (properties == nullptr) return;
  if (properties->lengthInMilliseconds() > 0) info.duration_ms = properties->lengthInMilliseconds();
  set_positive(info.bitrate_kbps, properties->bitrate());
  set_positive(info.sample_rate, properties->sampleRate());
  set_positive(info.channels, properties->channels());
  auto codec = [&info](const char* name, bool lossless) {
    info.codec = name;
    info.lossless = lossless;
  };
  // An estimate, multiplied in 64 bits before the division: 180000 ms at 44100 Hz gives 180000 ×
  // 44100 / 1000 = 7938000 frames. Containers that know the exact count replace it below.
  if (info.duration_ms && info.sample_rate) {
    info.sample_frames = static_cast<std::uint64_t>(*info.duration_ms) *
                         static_cast<std::uint64_t>(*info.sample_rate) / 1000;
  }
  // Replaces the estimate only when the container reports a positive count, so a zero count keeps
  // the estimate.
  const auto exact_frames = [&info](unsigned long long frames) {
    if (frames > 0) info.sample_frames = frames;
  };
  switch (tagged.container) {
    case Container::mpeg: {
      // A layer outside 1 to 3 leaves codec unset.
      const int layer = static_cast<const TagLib::MPEG::Properties*>(properties)->layer();
      if (layer == 3) codec("mp3", false);
      if (layer == 2) codec("mp2", false);
      if (layer == 1) codec("mp1", false);
      // Without the encoder's delay and padding, as the decoded stream is.
      if (const auto exact = lame_sample_frames(tagged); exact && info.sample_rate) {
        info.sample_frames = *exact;
        info.duration_ms = static_cast<std::int64_t>(*exact * 1000 / *info.sample_rate);
      }
      break;
    }
    case Container::aac:
      break;
    case Container::flac:
    case Container::ogg_flac:
      codec("flac", true);
      set_positive(info.bits_per_sample,
                   static_cast<const TagLib::FLAC::Properties*>(properties)->bitsPerSample());
      if (tagged.container == Container::flac) {
        exact_frames(static_cast<const TagLib::FLAC::Properties*>(properties)->sampleFrames());
      }
      break;
    case Container::mp4: {
      const auto* mp4 = static_cast<const TagLib::MP4::Properties*>(properties);
      // An MP4 codec other than AAC or ALAC leaves codec, lossless and bits_per_sample unset.
      if (mp4->codec() == TagLib::MP4::Properties::AAC) codec("aac", false);
      if (mp4->codec() == TagLib::MP4::Properties::ALAC) {
        codec("alac", true);
        set_positive(info.bits_per_sample, mp4->bitsPerSample());
      }
      break;
    }
    case Container::asf: {
      const auto* asf = static_cast<const TagLib::ASF::Properties*>(properties);
      using Asf = TagLib::ASF::Properties;
      if (asf->codec() == Asf::WMA1) codec("wmav1", false);
      if (asf->codec() == Asf::WMA2) codec("wmav2", false);
      if (asf->codec() == Asf::WMA9Pro) codec("wmapro", false);
      if (asf->codec() == Asf::WMA9Lossless) {
        codec("wmalossless", true);
        set_positive(info.bits_per_sample, asf->bitsPerSample());
      }
      break;
    }
    case Container::ape:
      codec("ape", true);
      set_positive(info.bits_per_sample,
                   static_cast<const TagLib::APE::Properties*>(properties)->bitsPerSample());
      exact_frames(static_cast<const TagLib::APE::Properties*>(properties)->sampleFrames());
      break;
    case Container::wav: {
      const auto* wav = static_cast<const TagLib::RIFF::WAV::Properties*>(properties);
      // Integer PCM, IEEE float, and the extensible header that wraps them.
      if (wav->format() == 1 || wav->format() == 3 || wav->format() == 0xFFFE) {
        codec("pcm", true);
        set_positive(info.bits_per_sample, wav->bitsPerSample());
        exact_frames(wav->sampleFrames());
      }
      // Format tag 0x55 is reported as mp3, lossy, with no sample size or exact frame count taken;
      // any other format tag leaves codec unset.
      if (wav->format() == 0x55) codec("mp3", false);
      break;
    }
    case Container::vorbis:
      codec("vorbis", false);
      break;
    case Container::opus:
      codec("opus", false);
      break;
    case Container::speex:
      codec("speex", false);
      break;
  }
}
