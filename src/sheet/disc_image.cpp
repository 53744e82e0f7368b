/*
 * Turns a disc image and its CUE sheet into tracks of their own. folder_names lists the image's
 * folder, and find_image_sheet looks in it for the first .cue file whose FILE line names the
 * image, else parses the sheet embedded in the image's tags. disc_tracks cuts the image with
 * cue_spans and lays the sheet's facts over the image's. disc_track_path and split_disc_track_path
 * build and take apart the "image:number" path a track is asked for by.
 */
#include "sheet/disc_image.h"

#include <algorithm>

#include "service/paths.h"
#include "service/platform.h"
#include "sheet/sheet_file.h"
#include "sheet/sheet_image.h"
#include "track/file_bytes.h"
#include "track/replay_gain.h"
#include "track/tag_values.h"

namespace {

// An empty sheet field counts as absent, so the callers below fall back to the disc's or the
// image's value.
std::optional<Utf8String> text_of(const Utf8String& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<Utf8String> remark(const std::map<Utf8String, Utf8String>& remarks,
                                 const char* name) {
  // The parser stores REM names in upper case, so `name` must be given in upper case to be found.
  const auto found = remarks.find(name);
  if (found == remarks.end()) return std::nullopt;
  return text_of(found->second);
}

// The sheet's facts over the image's: a track's own, else the disc's, else
// what the image's tags say of the whole disc.
TrackInfo track_facts(const CueSheet& sheet, const CueTrack& track, const TrackInfo& image) {
  TrackInfo info = image;
  // The track keeps none of the image's sheet text.
  info.cue_sheet.clear();
  info.has_lyrics = false;  // an image's lyrics are the whole disc's
  // Always replaced: a track without its own TITLE gets no title, never the image's, which names
  // the whole disc.
  info.title = text_of(track.title);
  if (auto performer = text_of(track.performer)) {
    info.artist = performer;
  } else if (auto disc = text_of(sheet.performer)) {
    info.artist = disc;
  }
  if (auto album = text_of(sheet.title)) info.album = album;
  if (auto album_artist = text_of(sheet.performer)) info.album_artist = album_artist;
  if (auto composer = text_of(track.songwriter)) {
    info.composer = composer;
  } else if (auto disc = text_of(sheet.songwriter)) {
    info.composer = disc;
  }
  info.track = track.number;
  // Counts only the tracks the parser kept, those with an INDEX 01 under a FILE, not the highest
  // track number.
  info.track_total = static_cast<int>(sheet.tracks.size());
  if (auto genre = remark(sheet.remarks, "GENRE")) info.genre = genre;
  if (auto date = remark(sheet.remarks, "DATE")) {
    // Both are cleared first, so the image's year or date never mixes with what the sheet's DATE
    // gives.
    info.year.reset();
    info.date.reset();
    year_and_date(*date, info.year, info.date);
  }
  // Read before DISCNUMBER, which also gets disc_total to fill.
  if (auto total = remark(sheet.remarks, "TOTALDISCS")) info.disc_total = leading_number(*total);
  if (auto disc = remark(sheet.remarks, "DISCNUMBER")) {
    info.disc.reset();
    number_and_total(disc, info.disc, info.disc_total);
  }
  // The image's own gains are the whole disc's: the track's come from its
  // REM lines only, the album's from the sheet's, else from the image.
  TrackInfo gains;
  // Each key is looked up in the track's REM lines, then the sheet's. Writing into a fresh
  // TrackInfo keeps the image's gains out of the result.
  read_replay_gain(
      [&](const char* key) {
        auto value = remark(track.remarks, key);
        return value ? value : remark(sheet.remarks, key);
      },
      gains);
  // The track's gain and peak are copied even when empty, clearing the image's disc-wide values;
  // the album's are copied only when the sheet has them.
  info.track_gain_db = gains.track_gain_db;
  info.track_peak = gains.track_peak;
  if (gains.album_gain_db) info.album_gain_db = gains.album_gain_db;
  if (gains.album_peak) info.album_peak = gains.album_peak;
  return info;
}

}  // namespace

std::vector<WideString> folder_names(const WideString& folder) {
  std::vector<DirectoryEntry> entries;
  // A listing that fails leaves `entries` empty, so the result is empty.
  platform().list_directory(folder, entries);
  std::vector<WideString> names;
  names.reserve(entries.size());
  for (DirectoryEntry& entry : entries) names.push_back(std::move(entry.name));
  // Sorted so that find_image_sheet takes the first matching .cue file by name.
  std::sort(names.begin(), names.end());
  return names;
}

bool find_image_sheet(const WideString& image_full_path, const std::vector<WideString>& names,
                      const Utf8String& embedded, ImageSheet& found) {
  const WideString image = name_of(image_full_path);
  const WideString folder = parent_of(image_full_path);
  for (const WideString& name : names) {
    if (!is_sheet_name(name)) continue;
    CueSheet sheet;
    if (!read_sheet_file(join_path(folder, name), sheet)) continue;
    for (std::size_t file = 0; file < sheet.files.size(); ++file) {
      // The index of the FILE entry that names the image becomes found.file, the part of the sheet
      // that cue_spans cuts.
      if (match_sheet_image(sheet.files[file].name, names) == image) {
        found.sheet = std::move(sheet);
        found.file = file;
        return true;
      }
    }
  }
  if (embedded.empty()) return false;
  // An embedded sheet always describes the image itself, so its first FILE entry is used whatever
  // it names.
  found.file = 0;
  return parse_cue_sheet(embedded, found.sheet);
}

std::vector<DiscTrack> disc_tracks(const ImageSheet& found, const TrackInfo& image) {
  std::vector<DiscTrack> tracks;
  // Zero sample frames passes this check, but cue_spans then gives no span, so the result is
  // empty.
  if (!image.sample_frames || !image.sample_rate || *image.sample_rate <= 0) return tracks;
  const auto rate = static_cast<std::uint32_t>(*image.sample_rate);
  for (const CueSpan& span : cue_spans(found.sheet, found.file, *image.sample_frames, rate)) {
    const CueTrack& track = found.sheet.tracks[span.track];
    DiscTrack out;
    out.number = track.number;
    out.first = span.first;
    out.end = span.end;
    out.info = track_facts(found.sheet, track, image);
    const std::uint64_t frames = span.end - span.first;
    out.info.sample_frames = frames;
    out.info.duration_ms =
        static_cast<std::int64_t>(frames / rate * 1000 + frames % rate * 1000 / rate);
    tracks.push_back(std::move(out));
  }
  return tracks;
}

Utf8String disc_track_path(const Utf8String& image_path, int number) {
  // "Albums/Disc.flac" and 3 give "Albums/Disc.flac:3".
  return image_path + ":" + std::to_string(number);
}

bool split_disc_track_path(const Utf8String& path, Utf8String& image_path, int& number) {
  // The last colon is the one taken, so any earlier colon stays in the image path. A colon at 0
  // would leave an empty image path.
  const auto colon = path.rfind(':');
  if (colon == Utf8String::npos || colon == 0) return false;
  const std::size_t digits = path.size() - colon - 1;
  if (digits < 1 || digits > 2) return false;
  int value = 0;
  for (std::size_t i = colon + 1; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
    value = value * 10 + (path[i] - '0');
  }
  // "0" is refused, and so are two digits that begin with 0, such as "07". Each number from 1 to
  // 99 therefore has a single spelling, so "x:7" gives 7 and "x:07" is false.
  if (value < 1 || (digits == 2 && path[colon + 1] == '0')) return false;
  image_path = path.substr(0, colon);
  number = value;
  return true;
}
