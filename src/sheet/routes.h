#pragma once
// The info, cover, lyrics and decoded routes, taking a track of a disc
// image ("<image path>:<number>") wherever they take a file's path. Any
// other path goes to the file's own route unchanged.
#include "http/request.h"

// For a disc track: its facts, as the info route gives a file's.
void handle_track_info(Socket socket, const HttpRequest& request);
// For a disc track: its image's cover (embedded, else its folder's).
void handle_track_cover(Socket socket, const HttpRequest& request);
// For a disc track: 404 once the path checks out (it has no lyrics of its own).
void handle_track_lyrics(Socket socket, const HttpRequest& request);
// For a disc track: exactly its sample frames, as a WAV file of its own.
void handle_track_decoded(Socket socket, const HttpRequest& request);
