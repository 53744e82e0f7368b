/*
 * Answers the library route by writing answer_library's output into memory, for tests, or onto the
 * socket in large buffered sends. A query that does not parse gets a 400 naming the bad parameter;
 * otherwise the directories are ensured, the answer written, and the buffer's remainder flushed.
 */
#include "library/library_route.h"

#include "http/response.h"
#include "music/tree.h"
#include "service/paths.h"

namespace {

struct MemorySink : AnswerSink {
  LibraryAnswer answer;
  void begin(int status, std::uint64_t length) override {
    answer.status = status;
    // Reserves the announced exact length so appending the pieces never reallocates.
    answer.body.reserve(static_cast<std::size_t>(length));
  }
  bool piece(const char* data, std::size_t length) override {
    answer.body.append(data, length);
    return true;
  }
};

// Gathers pieces into sends of 256 KiB: one object at a time would be a
// system call for every few hundred bytes.
struct SocketSink : AnswerSink {
  Socket socket;
  Utf8String buffer;
  bool broken = false;
  static constexpr std::size_t kSend = 262144;

  explicit SocketSink(Socket s) : socket(s) { buffer.reserve(kSend + 1024); }
  void begin(int status, std::uint64_t length) override {
    const char* reason = status == 200   ? "OK"
                         : status == 202 ? "Accepted"
                                         : "Internal Server Error";
    // The head starts the buffer, so it goes out with the first body bytes in one send.
    buffer = response_head(status, reason, kJsonType, length);
  }
  bool piece(const char* data, std::size_t length) override {
    if (broken) return false;
    buffer.append(data, length);
    if (buffer.size() >= kSend) flush();
    return !broken;
  }
  void flush() {
    // Once a send fails, later pieces are refused and nothing more is sent.
    if (!broken && !buffer.empty()) broken = !send_all(socket, buffer.data(), buffer.size());
    buffer.clear();
  }
};

}  // namespace

LibraryAnswer answer_library(const std::shared_ptr<Library>& library, const LibraryQuery& query) {
  MemorySink sink;
  answer_library(library, query, sink);
  return sink.answer;
}

void handle_music_library(Socket socket, const HttpRequest& request) {
  LibraryQuery query;
  const char* bad = nullptr;
  if (!parse_library_query(request.target, query, bad)) {
    return send_response(socket, 400, "Bad Request", kJsonType,
                         Utf8String("{\"error\":\"invalid ") + bad + "\"}");
  }
  // As for the tree: created on demand, a failure shows as an empty library.
  ensure_directory(data_directory());
  ensure_directory(music_root());
  SocketSink sink(socket);
  answer_library(service_library(), query, sink);
  // Without this, an answer shorter than 256 KiB would never leave the buffer.
  sink.flush();
}
