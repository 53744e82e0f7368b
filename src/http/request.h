#pragma once
#include <cstdint>
#include <optional>

#include "service/platform.h"
#include "text/strings.h"

// One request as read from a connection. Headers stay in `head`; look them up
// with header_value and parse_content_length.
struct HttpRequest {
  Utf8String method;  // request line before its first space, as sent
  Utf8String target;  // up to the next space (or the line's end), raw, query included
  Utf8String path;    // target before its first '?', percent-decoded
  Utf8String head;    // request line and header lines, without the blank line
  Utf8String body;    // cut to the announced Content-Length; for a streamed
                      // request, only what came with the head
  std::uint64_t body_length = 0;  // the announced Content-Length
};

// Bounds each receive of the body and each send, and the head as a whole.
inline constexpr unsigned kSocketTimeoutMs = 15000;
inline constexpr int kReceiveChunk = 8192;
inline constexpr std::size_t kHeadLimit = 1048576;

// Why a request whose head arrived is answered without being handled.
enum class Refusal {
  none,
  transfer_coding,  // it carries Transfer-Encoding, which this service does not decode
  bad_length,       // its Content-Length is not plain digits, or it has more than one
  malformed_head,   // a bare CR, a folded line or a control byte in a field name
  length_required,  // an HTTP/1.0 PUT or POST without Content-Length: its body runs to the close
};

// What reading a connection came to: a whole request, or a refusal to answer
// in place of handling it, or neither, when the connection is to be closed
// without an answer.
struct RequestRead {
  std::optional<HttpRequest> request;
  Refusal refusal = Refusal::none;
};

// Reads and parses one request. Closed without an answer: peer gone, error or
// time-out before the whole request arrived, head too long or later than
// kSocketTimeoutMs, no usable request line, a Content-Length over the cap,
// or no memory for the body. Refused: a head whose body cannot be told apart
// from what follows it; nothing after such a head is read. Expects the
// socket's receive time-out to be kSocketTimeoutMs, as handle_connection sets
// it, and leaves it so when a request comes back.
// With `streamed` given and true for the request, the body is left on the
// socket for the handler to take with receive_body (all but what came with
// the head, which is in `body`).
using StreamedBody = bool (*)(const HttpRequest& request);
RequestRead read_request(Socket socket, StreamedBody streamed = nullptr);

// Where receive_body puts the body of a streamed request, piece by piece, in
// order; false stops it.
struct BodySink {
  void* context;
  bool (*take)(void* context, const char* data, std::size_t length);
};

enum class BodyReceipt {
  whole,     // every announced byte reached the sink
  cut,       // the peer closed, erred or stalled for kSocketTimeoutMs first
  refused,   // the sink said no
};

// Hands the body of a streamed request to `sink`: what came with the head,
// then the rest as it arrives, in bounded pieces, never more than announced.
BodyReceipt receive_body(Socket socket, const HttpRequest& request, const BodySink& sink);
