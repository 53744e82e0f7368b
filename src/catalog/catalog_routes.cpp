/*
 * Parses the catalog request's parameters, creates the data and music directories if needed, and
 * sends the status and body that answer_catalog returns, with a matching reason phrase.
 */
#include "catalog/catalog_routes.h"

#include "http/response.h"
#include "music/tree.h"
#include "service/paths.h"

void handle_music_catalog(Socket socket, const HttpRequest& request, CatalogList list) {
  CatalogQuery query;
  const char* bad = nullptr;
  if (!parse_catalog_query(request.target, query, bad)) {
    // `bad` names the parameter that failed, for example {"error":"invalid limit"}.
    return send_response(socket, 400, "Bad Request", kJsonType,
                         Utf8String("{\"error\":\"invalid ") + bad + "\"}");
  }
  // As for the library: made on demand, a failure shows as an empty one.
  ensure_directory(data_directory());
  ensure_directory(music_root());
  const CatalogAnswer answer = answer_catalog(service_library(), list, query);
  // Any status not listed here, such as 500, gets "Internal Server Error".
  const char* reason = answer.status == 200   ? "OK"
                       : answer.status == 202 ? "Accepted"
                       : answer.status == 400 ? "Bad Request"
                       : answer.status == 404 ? "Not Found"
                                              : "Internal Server Error";
  send_response(socket, answer.status, reason, kJsonType, answer.body);
}
