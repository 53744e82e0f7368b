#pragma once
// GET /api/music/albums, album, artists, artist, genres, years and search:
// the library's catalog over the service's own library (catalog_answer.h).
#include "http/request.h"

// Answers `request` when its path is one of the catalog's routes; false,
// having sent nothing, for any other path.
bool handle_music_catalog(Socket socket, const HttpRequest& request);
