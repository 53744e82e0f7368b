#include "catalog/catalog_routes.h"

#include "catalog/catalog_answer.h"
#include "http/response.h"
#include "music/tree.h"
#include "service/paths.h"

bool handle_music_catalog(Socket socket, const HttpRequest& request) {
  static const struct {
    const char* path;
    CatalogList list;
  } kRoutes[] = {
      {"/api/music/albums", CatalogList::albums},   {"/api/music/album", CatalogList::album},
      {"/api/music/artists", CatalogList::artists}, {"/api/music/artist", CatalogList::artist},
      {"/api/music/genres", CatalogList::genres},   {"/api/music/years", CatalogList::years},
      {"/api/music/search", CatalogList::search},
  };
  for (const auto& route : kRoutes) {
    if (request.path != route.path) continue;
    CatalogQuery query;
    const char* bad = nullptr;
    if (!parse_catalog_query(request.target, query, bad)) {
      send_response(socket, 400, "Bad Request", kJsonType,
                    Utf8String("{\"error\":\"invalid ") + bad + "\"}");
      return true;
    }
    // As for the library: made on demand, a failure shows as an empty one.
    ensure_directory(data_directory());
    ensure_directory(music_root());
    const CatalogAnswer answer = answer_catalog(service_library(), route.list, query);
    const char* reason = answer.status == 200   ? "OK"
                         : answer.status == 202 ? "Accepted"
                         : answer.status == 400 ? "Bad Request"
                         : answer.status == 404 ? "Not Found"
                                                : "Internal Server Error";
    send_response(socket, answer.status, reason, kJsonType, answer.body);
    return true;
  }
  return false;
}
