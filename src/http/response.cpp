#include "http/response.h"

#include <algorithm>
#include <string>

const char kFixedHeaders[] =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, PUT, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, Range\r\n"
    "Access-Control-Expose-Headers: Content-Range, Accept-Ranges, Content-Length\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Access-Control-Max-Age: 86400\r\n"
    "X-Tessavin-Service: yes\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n";

namespace {

constexpr char kExposeLine[] =
    "Access-Control-Expose-Headers: Content-Range, Accept-Ranges, Content-Length\r\n";

// The status line and headers; `extra` is one more header's name, given with
// its value and named in the exposed headers, or nullptr.
Utf8String head_with(int status, const char* reason, const char* content_type,
                     std::uint64_t length, const char* extra, const Utf8String& value) {
  Utf8String head;
  head.reserve(700);
  head += "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += reason;
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(length);
  head += "\r\n";
  if (extra == nullptr) {
    head += kFixedHeaders;
  } else {
    head += extra;
    head += ": ";
    head += value;
    head += "\r\n";
    Utf8String fixed = kFixedHeaders;
    const auto line = fixed.find(kExposeLine);
    const std::size_t end = line + sizeof kExposeLine - 3;  // before its CR LF
    fixed.insert(end, Utf8String(", ") + extra);
    head += fixed;
  }
  head += "\r\n";
  return head;
}

}  // namespace

Utf8String response_head(int status, const char* reason, const char* content_type,
                         std::uint64_t length) {
  return head_with(status, reason, content_type, length, nullptr, "");
}

void send_response(Socket socket, int status, const char* reason, const char* content_type,
                   const Utf8String& body) {
  const Utf8String head = head_with(status, reason, content_type, body.size(), nullptr, "");
  send_all_gathered(socket, head.data(), head.size(), body.data(), body.size());
}

void send_response_exposing(Socket socket, int status, const char* reason,
                            const char* content_type, const char* header, const Utf8String& value,
                            const Utf8String& body) {
  const Utf8String head = head_with(status, reason, content_type, body.size(), header, value);
  send_all_gathered(socket, head.data(), head.size(), body.data(), body.size());
}

namespace {
// Each send call offers at most this much of a body (with a head, the first
// one a head more), so that the socket's send time-out bounds a stalled
// client, never the time a large body takes to drain.
constexpr std::size_t kSendPiece = 65536;
}  // namespace

bool send_all_gathered(Socket socket, const char* head, std::size_t head_length, const char* body,
                       std::size_t body_length) {
  // One call, and so most often one segment, for the head and the body's
  // first piece; whatever a short send leaves goes on piece by piece.
  std::size_t sent = 0;
  if (body_length > 0 && head_length <= kSendPiece) {
    const SendPiece pieces[] = {{head, head_length}, {body, std::min(body_length, kSendPiece)}};
    const long got = platform().send_gather(socket, pieces, 2);
    if (got <= 0) return false;
    sent = static_cast<std::size_t>(got);
  }
  if (sent < head_length) {
    return send_all(socket, head + sent, head_length - sent) && send_all(socket, body, body_length);
  }
  return send_all(socket, body + (sent - head_length), body_length - (sent - head_length));
}

bool send_all(Socket socket, const char* data, std::size_t length) {
  std::size_t sent = 0;
  while (sent < length) {
    const std::size_t offer = std::min(length - sent, kSendPiece);
    const long got = platform().send(socket, data + sent, static_cast<int>(offer));
    if (got <= 0) return false;
    sent += static_cast<std::size_t>(got);
  }
  return true;
}

void send_not_found(Socket socket) {
  send_response(socket, 404, "Not Found", kTextType, "Not Found");
}
