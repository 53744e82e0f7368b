#pragma once
// GET /api/music/library: every track of the music directory with its
// facts, a page of them (offset, limit), or what changed after a generation
// (since), from the index; see library_answer.h for the answers.
#include "http/request.h"
#include "library/library_answer.h"

// An answer gathered whole in memory. Tests only.
struct LibraryAnswer {
  int status = 0;
  Utf8String body;
};
LibraryAnswer answer_library(const std::shared_ptr<Library>& library,
                             const LibraryQuery& query = {});

// The route itself, over the service's own library.
void handle_music_library(Socket socket, const HttpRequest& request);
