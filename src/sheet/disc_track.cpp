/*
 * Finds a disc track from the disk. It checks that the image's name is an audio kind, reads the
 * image's tags, and finds its sheet through disc_image. It then either cuts the image into tracks
 * or, for the decoder, returns only the sheet.
 */
#include "sheet/disc_track.h"

#include <cstring>

#include "music/kinds.h"
#include "track/file_bytes.h"

namespace {

bool is_audio_file(const WideString& full_path) {
  const char* kind = file_kind(name_of(full_path));
  return kind != nullptr && std::strcmp(kind, "audio") == 0;
}

}  // namespace

bool read_disc_track(const WideString& image_full_path, int number, DiscTrack& track) {
  TrackInfo image;
  if (!is_audio_file(image_full_path) || !read_track_info(image_full_path, image)) return false;
  ImageSheet found;
  if (!find_image_sheet(image_full_path, folder_names(parent_of(image_full_path)), image.cue_sheet,
                        found)) {
    return false;
  }
  // Every track is cut, and the first whose number matches is taken.
  for (DiscTrack& candidate : disc_tracks(found, image)) {
    if (candidate.number == number) {
      track = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool find_sheet_of_image(const WideString& image_full_path, ImageSheet& found) {
  if (!is_audio_file(image_full_path)) return false;
  const std::vector<WideString> names = folder_names(parent_of(image_full_path));
  // The folder is tried first with no embedded sheet, so the image's tags are read only when no
  // .cue file names it. Passing no names in the second call tries only the embedded sheet.
  if (find_image_sheet(image_full_path, names, "", found)) return true;
  TrackInfo image;
  return read_track_info(image_full_path, image) && !image.cue_sheet.empty() &&
         find_image_sheet(image_full_path, {}, image.cue_sheet, found);
}
