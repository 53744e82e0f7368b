/*
 * HTTP handlers for a track's info, cover and lyrics. Each resolves the request's path with
 * resolve_music_request and sends that step's error before doing anything else. A sized cover
 * request builds a cache key from cover_sources plus the box size, so a cache hit skips finding,
 * reading and decoding the cover.
 */
#include "track/routes.h"

#include <cstring>

#include "http/response.h"
#include "http/lookup.h"
#include "text/decimal.h"
#include "track/cover.h"
#include "track/thumbnail.h"
#include "track/thumbnail_cache.h"
#include "track/file_bytes.h"
#include "track/lyrics.h"
#include "track/track_info.h"
#include "music/kinds.h"
#include "music/music_request.h"

void handle_music_info(Socket socket, const HttpRequest& request) {
  WideString full_path;
  const MusicPathCheck check = resolve_music_request(request, full_path);
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  const char* kind = file_kind(name_of(full_path));
  TrackInfo info;
  // A folder and a file that is not audio get the same 404 as a failed read.
  if (kind == nullptr || std::strcmp(kind, "audio") != 0 || !read_track_info(full_path, info)) {
    return send_music_not_found(socket);
  }
  send_response(socket, 200, "OK", kJsonType, track_info_json(info));
}

void send_cover(Socket socket, const HttpRequest& request, const WideString& full_path) {
  const Utf8String size = query_param(request.target, "size");
  if (size.empty()) {
    CoverImage cover;
    if (!find_cover(full_path, cover)) return send_music_not_found(socket);
    return send_response(socket, 200, "OK", cover.content_type, cover.bytes);
  }
  // A size that parse_decimal cannot read comes back as the -1 passed here, which the range check
  // turns into a 400.
  const std::int64_t box = parse_decimal(size, -1);
  if (box < kThumbnailSmallest || box > kThumbnailLargest) {
    return send_response(socket, 400, "Bad Request", kJsonType, "{\"error\":\"invalid size\"}");
  }
  // Found by what it is made of, before anything is read or decoded.
  Utf8String sources;
  if (!cover_sources(full_path, sources)) return send_music_not_found(socket);
  // Example key: "<sources>|256". Each size of one cover is cached under its own key.
  const Utf8String key = sources + "|" + std::to_string(box);
  ThumbnailCache& cache = service_thumbnail_cache();
  std::string jpeg;
  if (!cache.find(key, jpeg)) {
    CoverImage cover;
    if (!find_cover(full_path, cover)) return send_music_not_found(socket);
    // Only a thumbnail that was made is kept, so an undecodable cover is found and decoded again
    // on each request.
    if (!make_thumbnail(cover.bytes, static_cast<int>(box), jpeg)) {
      return send_response(socket, 422, "Unprocessable Entity", kJsonType,
                           "{\"error\":\"cover unreadable\"}");
    }
    cache.keep(key, jpeg);
  }
  send_response(socket, 200, "OK", "image/jpeg", jpeg);
}

void handle_music_cover(Socket socket, const HttpRequest& request) {
  WideString full_path;
  const MusicPathCheck check = resolve_music_request(request, full_path);
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  send_cover(socket, request, full_path);
}

void handle_music_lyrics(Socket socket, const HttpRequest& request) {
  WideString full_path;
  const MusicPathCheck check = resolve_music_request(request, full_path);
  if (check != MusicPathCheck::ok) return send_music_path_error(socket, check);
  Lyrics lyrics;
  if (!read_lyrics(full_path, lyrics)) return send_music_not_found(socket);
  send_response_exposing(socket, 200, "OK", kTextType, "X-Lyrics-Encoding", lyrics.encoding,
                         lyrics.text);
}
