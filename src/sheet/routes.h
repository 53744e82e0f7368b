#pragma once
// The info, cover, lyrics and decoded routes, taking a track of a disc
// image ("<image path>:<number>") wherever they take a file's path. Any
// other path goes to the file's own route unchanged.
#include "http/request.h"

// The track's facts, as the info route gives a file's.
void handle_info_or_disc_track(Socket socket, const HttpRequest& request);
// The image's cover (embedded, else its folder's).
void handle_cover_or_disc_track(Socket socket, const HttpRequest& request);
// A track of an image has no lyrics of its own: 404 once the path checks out.
void handle_lyrics_or_disc_track(Socket socket, const HttpRequest& request);
// Exactly the track's sample frames, as a WAV file of its own.
void handle_decoded_or_disc_track(Socket socket, const HttpRequest& request);
