#pragma once
#include "service/platform.h"
#include "text/strings.h"

inline constexpr char kJsonType[] = "application/json; charset=utf-8";
inline constexpr char kTextType[] = "text/plain; charset=utf-8";

// The headers every answer of send_response carries after Content-Length:
// open CORS, private-network consent, the service marker, no caching, and the
// connection closed after one answer. Each line ends with CR LF.
extern const char kFixedHeaders[];

// Status line, Content-Type, Content-Length, the fixed headers, a blank line,
// then the body, all in one gather send sequence. Send failures are not
// reported.
void send_response(Socket socket, int status, const char* reason, const char* content_type,
                   const Utf8String& body);

// The status line and headers of send_response, with the blank line that
// ends them, for an answer whose body is sent in pieces after it.
Utf8String response_head(int status, const char* reason, const char* content_type,
                         std::uint64_t length);

// send_response with one more header, `header: value`, which pages may read
// too: it is added to Access-Control-Expose-Headers.
void send_response_exposing(Socket socket, int status, const char* reason,
                            const char* content_type, const char* header, const Utf8String& value,
                            const Utf8String& body);

// Sends until all `length` bytes are taken or a send fails or times out, in
// pieces of at most 64 KiB, so that the send time-out bounds each piece and
// not the whole: a slow reader gets a large answer whole, a stalled one is
// given up. True when everything was sent.
bool send_all(Socket socket, const char* data, std::size_t length);

// The same for `head` followed by `body` as one gather send sequence, with
// no copy of either.
bool send_all_gathered(Socket socket, const char* head, std::size_t head_length,
                       const char* body, std::size_t body_length);

// 404 "Not Found" in plain text.
void send_not_found(Socket socket);
