// The library's reader: where the index meets the tag reader and the sheets
// of disc images.
#include "library/library_reader.h"

#include "library/catalog_facts.h"
#include "sheet/disc_image.h"
#include "track/track_info.h"

bool read_library_track(const TrackSource& source, std::vector<ReadTrack>& tracks) {
  tracks.clear();
  TrackInfo info;
  const bool read = source.folder_files
                        ? read_track_info(source.full_path, *source.folder_files, info)
                        : read_track_info(source.full_path, info);
  if (!read) return false;
  ImageSheet found;
  if ((source.sheet_folder || !info.cue_sheet.empty()) &&
      find_image_sheet(source.full_path,
                       source.sheet_folder ? *source.sheet_folder : std::vector<WideString>{},
                       info.cue_sheet, found)) {
    // An image whose sheet gives no track inside it is listed as a file.
    for (const DiscTrack& track : disc_tracks(found, info)) {
      tracks.push_back({static_cast<unsigned>(track.number), track_info_json(track.info),
                        encode_catalog_facts(catalog_facts(track.info))});
    }
    if (!tracks.empty()) return true;
  }
  tracks.push_back({0, track_info_json(info), encode_catalog_facts(catalog_facts(info))});
  return true;
}
