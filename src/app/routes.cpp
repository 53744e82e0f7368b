/*
 * Routes one parsed request to its handler by method and exact path, and decides which request
 * bodies are streamed rather than held. handle_connection passes streams_body to read_request, so
 * a document write, or a body over kHeldBodyLimit, is left on the socket. dispatch_request then
 * refuses with 413 any request that is not a document write and whose body was not fully held, and
 * it drains the rest with finish_unread. The fixed paths are tried first, then the data prefix,
 * and anything left over gets not found.
 */
#include "app/routes.h"

#include "audio/handlers.h"
#include "catalog/catalog_routes.h"
#include "http/refusal.h"
#include "http/response.h"
#include "library/library_route.h"
#include "music/media.h"
#include "music/tree.h"
#include "service/version.h"
#include "sheet/routes.h"
#include "status/route.h"
#include "store/handlers.h"

namespace {

void send_preflight(Socket socket) { send_response(socket, 204, "No Content", kTextType, ""); }

// The only prefix rule: "/api/data/" and at least one byte of name.
constexpr char kDataPrefix[] = "/api/data/";
// sizeof counts the terminating null, so subtracting one leaves 10, the length of "/api/data/".
constexpr std::size_t kDataPrefixLength = sizeof kDataPrefix - 1;

// A PUT or POST of a document, whose handler takes the body off the socket.
bool is_document_write(const HttpRequest& request) {
  // The decoded path must be longer than the prefix, so a write to "/api/data/" itself is not a
  // document write and its body is never streamed for that reason.
  return (request.method == "PUT" || request.method == "POST") &&
         request.path.size() > kDataPrefixLength &&
         request.path.compare(0, kDataPrefixLength, kDataPrefix) == 0;
}

void send_ping(Socket socket) {
  send_response(socket, 200, "OK", kJsonType,
                Utf8String("{\"ok\":true,\"service\":\"zelvo-tessavin\",\"version\":\"") +
                    kServiceVersion + "\"}");
}

}  // namespace

// A GET with a body over kHeldBodyLimit also streams, so that body is never taken into memory;
// dispatch_request then refuses it with 413.
bool streams_body(const HttpRequest& request) {
  return is_document_write(request) || request.body_length > kHeldBodyLimit;
}

// Tried from the top; the first row whose method and path both match answers.
// Paths compare whole and case-sensitively, with no slash tolerance.
void dispatch_request(Socket socket, const HttpRequest& request) {
  const Utf8String& method = request.method;
  const Utf8String& path = request.path;
  // Only a document write takes a large body; any other is refused unread,
  // so that no page can make the service hold it in memory.
  if (!is_document_write(request) && request.body.size() < request.body_length) {
    send_response(socket, 413, "Payload Too Large", kJsonType, "{\"error\":\"body too large\"}");
    return finish_unread(socket);
  }
  // OPTIONS is answered before any path is compared, so every path, known or not, gets the empty
  // 204 preflight.
  if (method == "OPTIONS") return send_preflight(socket);
  if (method == "GET" && path == "/api/ping") return send_ping(socket);
  if (method == "GET" && path == "/") return handle_status_page(socket, request);
  if (method == "GET" && path == "/api/list") return handle_document_list(socket);
  if (method == "GET" && path == "/api/music/tree") return handle_music_tree(socket);
  if (method == "GET" && path == "/api/music/media") return handle_music_media(socket, request);
  if (method == "GET" && path == "/api/music/info") return handle_track_info(socket, request);
  if (method == "GET" && path == "/api/music/cover") return handle_track_cover(socket, request);
  if (method == "GET" && path == "/api/music/lyrics") return handle_track_lyrics(socket, request);
  if (method == "GET" && path == "/api/music/decoded") return handle_track_decoded(socket, request);
  if (method == "GET" && path == "/api/music/library") return handle_music_library(socket, request);
  if (method == "GET" && path == "/api/music/albums") {
    return handle_music_catalog(socket, request, CatalogList::albums);
  }
  if (method == "GET" && path == "/api/music/album") {
    return handle_music_catalog(socket, request, CatalogList::album);
  }
  if (method == "GET" && path == "/api/music/artists") {
    return handle_music_catalog(socket, request, CatalogList::artists);
  }
  if (method == "GET" && path == "/api/music/artist") {
    return handle_music_catalog(socket, request, CatalogList::artist);
  }
  if (method == "GET" && path == "/api/music/genres") {
    return handle_music_catalog(socket, request, CatalogList::genres);
  }
  if (method == "GET" && path == "/api/music/years") {
    return handle_music_catalog(socket, request, CatalogList::years);
  }
  if (method == "GET" && path == "/api/music/search") {
    return handle_music_catalog(socket, request, CatalogList::search);
  }
  // POST and PUT are treated alike by the audio setters.
  const bool sets = method == "POST" || method == "PUT";
  if (method == "GET" && path == "/api/audio/devices") return serve_audio_devices(socket, request);
  if (sets && path == "/api/audio/device") return serve_audio_device(socket, request);
  if (method == "GET" && path == "/api/audio/volume") return serve_volume_read(socket, request);
  if (sets && path == "/api/audio/volume") return serve_volume_set(socket, request);
  // Any method reaches handle_document here, with the name after the prefix:
  // "/api/data/notes.json" passes "notes.json".
  if (path.size() > kDataPrefixLength && path.compare(0, kDataPrefixLength, kDataPrefix) == 0) {
    return handle_document(socket, request, path.substr(kDataPrefixLength));
  }
  // This also covers a known path asked with another method, such as POST /api/ping.
  send_not_found(socket);
}
