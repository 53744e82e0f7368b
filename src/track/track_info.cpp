/*
 * Starts from a default TrackInfo, fills it through the tag reader, and only when no lyrics are
 * embedded looks for sidecar lyrics, either on disk or in a given listing of the folder.
 */
#include "track/track_info.h"

#include "track/file_bytes.h"
#include "track/lyrics.h"
#include "track/tag_reader.h"

bool read_track_info(const WideString& full_path, TrackInfo& info) {
  info = TrackInfo{};
  if (!read_tagged_facts(full_path, info)) return false;
  WideString sidecar;
  if (!info.has_lyrics) info.has_lyrics = find_sidecar_lyrics(full_path, sidecar);
  return true;
}

bool read_track_info(const WideString& full_path, const std::vector<WideString>& folder_files,
                     TrackInfo& info) {
  info = TrackInfo{};
  if (!read_tagged_facts(full_path, info)) return false;
  if (!info.has_lyrics) info.has_lyrics = has_sidecar_lyrics(name_of(full_path), folder_files);
  return true;
}
