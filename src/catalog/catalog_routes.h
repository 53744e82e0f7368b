#pragma once
// GET /api/music/albums, album, artists, artist, genres, years and search:
// the library's catalog over the service's own library (catalog_answer.h).
#include "catalog/catalog_answer.h"
#include "http/request.h"

// Answers `request` with `list`, read with the request's parameters.
void handle_music_catalog(Socket socket, const HttpRequest& request, CatalogList list);
