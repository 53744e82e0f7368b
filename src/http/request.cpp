#include "http/request.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "http/lookup.h"

namespace {

constexpr char kEndOfHead[] = "\r\n\r\n";

// Receives until the blank line that ends the head; `end` is its offset.
// The head as a whole gets one time-out: a peer that sends a byte now and
// then would otherwise hold its connection for ever. Each receive is bounded
// by what is left of it; one that must wait no shorter than the socket's
// own time-out costs no extra call, which is the common case of a head in
// one piece.
bool receive_head(Socket socket, Utf8String& buffer, std::size_t& end) {
  const PlatformOps& os = platform();
  std::uint64_t now = os.monotonic_ms();
  const std::uint64_t deadline = now + kSocketTimeoutMs;
  unsigned bound = kSocketTimeoutMs;  // the socket's receive time-out
  char chunk[kReceiveChunk];
  std::size_t searched = 0;
  for (;;) {
    // Only the tail can hold a terminator that was not there before.
    end = buffer.find(kEndOfHead, searched);
    if (end != Utf8String::npos) break;
    searched = buffer.size() < 3 ? 0 : buffer.size() - 3;
    if (now >= deadline) return false;
    const auto left = static_cast<unsigned>(deadline - now);
    if (left < bound) {
      os.set_receive_timeout(socket, left);
      bound = left;
    }
    const long got = os.receive(socket, chunk, kReceiveChunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    if (buffer.size() > kHeadLimit) return false;
    now = os.monotonic_ms();
  }
  // Each receive of the body gets the whole time-out again.
  if (bound != kSocketTimeoutMs) os.set_receive_timeout(socket, kSocketTimeoutMs);
  return true;
}

bool split_request_line(HttpRequest& request) {
  const Utf8String line = request.head.substr(0, request.head.find("\r\n"));
  const std::size_t space = line.find(' ');
  if (line.empty() || space == Utf8String::npos) return false;
  request.method = line.substr(0, space);
  const std::size_t second = line.find(' ', space + 1);
  request.target =
      line.substr(space + 1, second == Utf8String::npos ? Utf8String::npos : second - space - 1);
  request.path = percent_decode(request.target.substr(0, request.target.find('?')));
  return true;
}

// The body grows with what arrives, never with what was announced, so a
// large Content-Length alone costs nothing. False when the peer closes,
// errs or times out first: a request cut short is never handled, or a
// document would be stored cut short and reported as saved.
bool receive_all(Socket socket, std::size_t want, Utf8String& body) {
  char chunk[kReceiveChunk];
  while (body.size() < want) {
    const long got = platform().receive(socket, chunk, kReceiveChunk);
    if (got <= 0) return false;
    body.append(chunk, static_cast<std::size_t>(got));
  }
  if (body.size() > want) body.resize(want);
  return true;
}

// What the request line says after its target, "HTTP/1.0" say; empty when
// nothing follows the target.
Utf8String protocol_of(const HttpRequest& request) {
  const std::size_t line_end = request.head.find("\r\n");
  const Utf8String line = request.head.substr(0, line_end);
  const std::size_t first = line.find(' ');
  const std::size_t second = line.find(' ', first + 1);
  return second == Utf8String::npos ? Utf8String() : line.substr(second + 1);
}

// HTTP/1.0 has no rule that a request without Content-Length has no body:
// its body would run until the peer closes, which no one can tell from a
// body that was cut short.
bool needs_length(const HttpRequest& request, const ContentLength& announced) {
  return !announced.present && (request.method == "PUT" || request.method == "POST") &&
         protocol_of(request) == "HTTP/1.0";
}

}  // namespace

RequestRead read_request(Socket socket, StreamedBody streamed) {
  try {
    Utf8String buffer;
    std::size_t end = 0;
    if (!receive_head(socket, buffer, end)) return {};
    HttpRequest request;
    request.head = buffer.substr(0, end);
    if (!split_request_line(request)) return {};
    const ContentLength announced = parse_content_length(request.head);
    switch (announced.framing) {
      case BodyFraming::length:
        break;
      // A length over the cap is refused, not cut: a prefix of the body must
      // not pass for the whole of it.
      case BodyFraming::over_cap:
        return {};
      // Whatever was sent after such a head, none of it can be taken for the
      // body, nor the body guessed from it.
      case BodyFraming::bad_length:
        return {std::nullopt, Refusal::bad_length};
      case BodyFraming::transfer_coding:
        return {std::nullopt, Refusal::transfer_coding};
    }
    // Read after the framing, so that the framing cases keep their answers.
    if (!is_well_formed_head(request.head)) return {std::nullopt, Refusal::malformed_head};
    if (needs_length(request, announced)) return {std::nullopt, Refusal::length_required};
    request.body_length = static_cast<std::uint64_t>(announced.length);
    request.body = buffer.substr(end + 4, static_cast<std::size_t>(announced.length));
    buffer = Utf8String();
    if (streamed != nullptr && streamed(request)) return {std::move(request), Refusal::none};
    if (!receive_all(socket, static_cast<std::size_t>(announced.length), request.body)) {
      return {};
    }
    return {std::move(request), Refusal::none};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

BodyReceipt receive_body(Socket socket, const HttpRequest& request, const BodySink& sink) {
  const std::uint64_t want = request.body_length;
  std::uint64_t taken = std::min<std::uint64_t>(request.body.size(), want);
  if (taken > 0 && !sink.take(sink.context, request.body.data(), static_cast<std::size_t>(taken))) {
    return BodyReceipt::refused;
  }
  // A larger piece than a head's: fewer calls for a large document, and
  // still a bounded amount held per connection.
  constexpr std::size_t kPiece = 65536;
  const auto buffer = std::make_unique<char[]>(kPiece);
  while (taken < want) {
    const auto wanted = static_cast<int>(std::min<std::uint64_t>(kPiece, want - taken));
    const long got = platform().receive(socket, buffer.get(), wanted);
    if (got <= 0) return BodyReceipt::cut;
    if (!sink.take(sink.context, buffer.get(), static_cast<std::size_t>(got))) {
      return BodyReceipt::refused;
    }
    taken += static_cast<std::uint64_t>(got);
  }
  return BodyReceipt::whole;
}
