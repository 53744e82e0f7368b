#include "sheet/routes.h"

#include "http/lookup.h"
#include "http/response.h"
#include "music/decoded.h"
#include "music/music_request.h"
#include "sheet/disc_track.h"
#include "track/cover.h"
#include "track/routes.h"

namespace {

// What a route answers for a track of a disc image, once its path checked out.
using TrackAnswer = void (*)(Socket socket, const HttpRequest& request, const WideString& image,
                             int number);

// A track path ("<image path>:<number>") goes to `track_answer` once the
// image's path passes the media route's checks and resolves inside the music
// directory (else its 400 or 403); any other path to `file_route` as it is.
void route(Socket socket, const HttpRequest& request,
           void (*file_route)(Socket, const HttpRequest&), TrackAnswer track_answer) {
  Utf8String image_path;
  int number = 0;
  if (!split_disc_track_path(query_param(request.target, "path"), image_path, number)) {
    return file_route(socket, request);
  }
  WideString image;
  const MusicPathCheck check = resolve_music_path(image_path, image);
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  track_answer(socket, request, image, number);
}

void track_info(Socket socket, const HttpRequest&, const WideString& image, int number) {
  DiscTrack track;
  if (!read_disc_track(image, number, track)) return send_music_not_found(socket);
  send_response(socket, 200, "OK", kJsonType, track_info_json(track.info));
}

void track_cover(Socket socket, const HttpRequest& request, const WideString& image, int number) {
  DiscTrack track;
  if (!read_disc_track(image, number, track)) return send_music_not_found(socket);
  // A track's cover is its image's.
  send_cover(socket, request, image);
}

void track_lyrics(Socket socket, const HttpRequest&, const WideString&, int) {
  send_music_not_found(socket);
}

void track_decoded(Socket socket, const HttpRequest& request, const WideString& image, int number) {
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

}  // namespace

void handle_track_info(Socket socket, const HttpRequest& request) {
  route(socket, request, handle_music_info, track_info);
}

void handle_track_cover(Socket socket, const HttpRequest& request) {
  route(socket, request, handle_music_cover, track_cover);
}

void handle_track_lyrics(Socket socket, const HttpRequest& request) {
  route(socket, request, handle_music_lyrics, track_lyrics);
}

void handle_track_decoded(Socket socket, const HttpRequest& request) {
  route(socket, request, handle_music_decoded, track_decoded);
}
