#pragma once
// The answers of GET /api/music/library, read from the index in one
// consistent view and written out in pieces, so that a library of any size
// is never built whole in memory:
//   {"scan":{...},"generation":G,"tracks":[...]}                   everything
//   {"scan":{...},"generation":G,"total":N,"offset":O,"tracks":[...]}  a page
//   {"scan":{...},"generation":G,"since":S,"full":false,
//    "tracks":[...],"removed":[...]}                 what changed after S
#include <cstdint>

#include "library/library.h"

struct LibraryQuery {
  bool paged = false;  // offset or limit given
  std::uint64_t offset = 0;
  std::uint64_t limit = UINT64_MAX;
  bool feed = false;  // since given
  std::uint64_t since = 0;
};

// Reads the query's offset, limit and since; false, with the parameter's
// name in `bad`, for a value that is not a plain decimal number.
bool parse_library_query(const Utf8String& target, LibraryQuery& query, const char*& bad);

// Where an answer goes: its status and exact length first, then the body
// in pieces. A piece that cannot be taken (the peer gone) gives false.
struct AnswerSink {
  virtual ~AnswerSink() = default;
  virtual void begin(int status, std::uint64_t length) = 0;
  virtual bool piece(const char* data, std::size_t length) = 0;
};

// The "scan" object of an answer: where the walk a call asked for stands.
Utf8String scan_json(const ScanState& state);
// 200 once the walk the call asked for is done, 202 while it runs, 500
// when it failed: each with what the index holds.
int status_of(const ScanState& state);

// Waits for the walk as a call does and writes the answer the query asks for.
void answer_library(const std::shared_ptr<Library>& library, const LibraryQuery& query,
                    AnswerSink& sink);
