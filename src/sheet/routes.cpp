#include "sheet/routes.h"

#include "http/lookup.h"
#include "http/response.h"
#include "music/decoded.h"
#include "music/music_request.h"
#include "sheet/disc_track.h"
#include "track/cover.h"
#include "track/routes.h"

namespace {

// The track path of the request, checked and resolved as the media route
// does a file's: its image's resolved path and the track's number. False,
// with `check` set to ok, when the path is not of a track's form.
bool resolve_track_request(const HttpRequest& request, WideString& image, int& number,
                           MusicPathCheck& check) {
  check = MusicPathCheck::ok;
  Utf8String image_path;
  if (!split_disc_track_path(query_param(request.target, "path"), image_path, number)) {
    return false;
  }
  check = resolve_music_path(image_path, image);
  return true;
}

}  // namespace

void handle_info_or_disc_track(Socket socket, const HttpRequest& request) {
  WideString image;
  int number = 0;
  MusicPathCheck check;
  if (!resolve_track_request(request, image, number, check)) {
    return handle_music_info(socket, request);
  }
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  DiscTrack track;
  if (!read_disc_track(image, number, track)) return send_music_not_found(socket);
  send_response(socket, 200, "OK", kJsonType, track_info_json(track.info));
}

void handle_cover_or_disc_track(Socket socket, const HttpRequest& request) {
  WideString image;
  int number = 0;
  MusicPathCheck check;
  if (!resolve_track_request(request, image, number, check)) {
    return handle_music_cover(socket, request);
  }
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  DiscTrack track;
  CoverImage cover;
  if (!read_disc_track(image, number, track) || !find_cover(image, cover)) {
    return send_music_not_found(socket);
  }
  send_response(socket, 200, "OK", cover.content_type, cover.bytes);
}

void handle_lyrics_or_disc_track(Socket socket, const HttpRequest& request) {
  WideString image;
  int number = 0;
  MusicPathCheck check;
  if (!resolve_track_request(request, image, number, check)) {
    return handle_music_lyrics(socket, request);
  }
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  send_music_not_found(socket);
}

void handle_decoded_or_disc_track(Socket socket, const HttpRequest& request) {
  WideString image;
  int number = 0;
  MusicPathCheck check;
  if (!resolve_track_request(request, image, number, check)) {
    return handle_music_decoded(socket, request);
  }
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  ImageSheet found;
  if (!find_sheet_of_image(image, found)) return send_music_not_found(socket);
  DecodedFile decoded;
  if (!open_decoded_file(socket, image, decoded)) return;
  // The decoder's own length and rate cut the image, so that the tracks
  // together are exactly what it decodes of the whole.
  for (const CueSpan& span :
       cue_spans(found.sheet, found.file, decoded.shape.frames, decoded.shape.sample_rate)) {
    if (found.sheet.tracks[span.track].number != number) continue;
    return stream_decoded_frames(socket, decoded, header_value(request.head, "Range"), span.first,
                                 span.end - span.first);
  }
  send_music_not_found(socket);
}
