#pragma once
// Disc images as tracks: which sheet cuts an image, where each track lies
// in it, what each track is, and the path a track is asked for by.
#include <cstdint>
#include <vector>

#include "sheet/cue_sheet.h"
#include "track/track_info.h"

// The sheet that cuts an image, and which of its FILE entries the image is.
struct ImageSheet {
  CueSheet sheet;
  std::size_t file = 0;
};

// The names in a folder (files and folders), in UTF-16 code unit order;
// empty when it cannot be listed.
std::vector<WideString> folder_names(const WideString& folder);

// The sheet for the image at `image_full_path`, whose folder holds
// `names`: the first .cue file of the folder, by name, with a FILE line that
// names the image (match_sheet_image); else `embedded`, the sheet in the
// image's own tags, whose FILE names are not looked at (a tagger copies the
// ripper's sheet as it was). False when there is none, or none that parses.
bool find_image_sheet(const WideString& image_full_path, const std::vector<WideString>& names,
                      const Utf8String& embedded, ImageSheet& found);

struct DiscTrack {
  int number = 0;
  std::uint64_t first = 0;  // sample frames of the image: [first, end)
  std::uint64_t end = 0;
  TrackInfo info;
};

// The tracks the sheet cuts out of an image whose own facts are `image`:
// the spans of cue_spans over its sample frames at its sample rate, each
// with the sheet's facts over the image's. Empty when the image's length or
// rate is unknown, or no track of the sheet lies inside it.
std::vector<DiscTrack> disc_tracks(const ImageSheet& found, const TrackInfo& image);

// A track of a disc image is asked for by the image's path, a colon and the
// track's number: "Albums/Disc.flac:3". No path of a real file can take
// that form: every route refuses a colon in a file's path.
Utf8String disc_track_path(const Utf8String& image_path, int number);

// Splits a path of that form: true, with the image's path and a number of
// 1 to 99 written without a sign or leading blank, for "<path>:<number>".
bool split_disc_track_path(const Utf8String& path, Utf8String& image_path, int& number);
