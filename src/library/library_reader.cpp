// The library's reader: where the index meets the tag reader and the sheets
// of disc images.
#include "library/library_index.h"
#include "library/library_route.h"
#include "sheet/disc_image.h"
#include "track/track_info.h"

bool read_library_track(const TrackSource& source, Utf8String& info_json) {
  TrackInfo info;
  if (!read_track_info(source.full_path, info)) return false;
  ImageSheet found;
  if ((source.sheet_folder || !info.cue_sheet.empty()) &&
      find_image_sheet(source.full_path,
                       source.sheet_folder ? *source.sheet_folder : std::vector<WideString>{},
                       info.cue_sheet, found)) {
    const std::vector<DiscTrack> tracks = disc_tracks(found, info);
    // An image whose sheet gives no track inside it is listed as a file.
    if (!tracks.empty()) {
      Utf8String out = "[";
      for (const DiscTrack& track : tracks) {
        if (out.size() > 1) out += ',';
        LibraryEntry entry;
        entry.path = disc_track_path(source.path, track.number);
        entry.info = track_info_json(track.info);
        append_library_track(entry, out);
      }
      info_json = out + "]";
      return true;
    }
  }
  info_json = track_info_json(info);
  return true;
}
