/*
 * Resolves a music route's "path" parameter to a full path inside the music root and turns
 * failures into HTTP answers. A bad syntax gives invalid (400) before any file system work. A path
 * that does not resolve under the root gives forbidden (403).
 */
#include "music/music_request.h"

#include "http/lookup.h"
#include "http/response.h"
#include "music/media_path.h"
#include "music/tree.h"
#include "service/paths.h"
#include "text/utf.h"

MusicPathCheck resolve_music_request(const HttpRequest& request, WideString& full_path) {
  return resolve_music_path(query_param(request.target, "path"), full_path);
}

MusicPathCheck resolve_music_path(const Utf8String& requested, WideString& full_path) {
  if (!is_acceptable_media_path(requested)) return MusicPathCheck::invalid;
  const WideString root = music_root();
  // The request is joined to the root and then resolved against that same root. Any failure there
  // is reported as forbidden.
  if (!resolve_media_path(root, join_path(root, utf8_to_utf16(requested)), full_path)) {
    return MusicPathCheck::forbidden;
  }
  return MusicPathCheck::ok;
}

void send_music_path_error(Socket socket, MusicPathCheck check) {
  // Every check other than invalid answers 403.
  if (check == MusicPathCheck::invalid) {
    return send_response(socket, 400, "Bad Request", kJsonType, "{\"error\":\"invalid path\"}");
  }
  send_response(socket, 403, "Forbidden", kJsonType, "{\"error\":\"forbidden\"}");
}

void send_music_not_found(Socket socket) {
  send_response(socket, 404, "Not Found", kJsonType, "{\"error\":\"not found\"}");
}
