#pragma once
// The "path" parameter of the music routes, taken as the media route takes
// it: the same syntax checks, the same confinement to the music directory,
// only the kinds the tree lists, and the same error answers.
#include "http/request.h"
#include "music/listed_file.h"
#include "service/platform.h"

enum class MusicPathCheck { ok, invalid, forbidden };

// Checks the request's "path" and resolves it inside the music directory
// (which it never creates). On `ok`, `full_path` holds the resolved path; it
// may name a folder or a file of any kind, or nothing at all.
MusicPathCheck resolve_music_request(const HttpRequest& request, WideString& full_path);

// The same for a relative path given as it is.
MusicPathCheck resolve_music_path(const Utf8String& requested, WideString& full_path);

// Sends the answer the media route gives for a failed check: 400
// {"error":"invalid path"} or 403 {"error":"forbidden"}.
void send_music_path_error(Socket socket, MusicPathCheck check);

// 404 {"error":"not found"}, as for a missing file.
void send_music_not_found(Socket socket);
