#pragma once
#include <cstdint>

#include "http/request.h"

// The largest body a request other than a document write may come with;
// the routes that read one take a few bytes of JSON.
inline constexpr std::uint64_t kHeldBodyLimit = 65536;

// Whether read_request leaves the request's body on the socket: a document
// write streams it to the disk, and a body over kHeldBodyLimit for any other
// route is refused without being read.
bool streams_body(const HttpRequest& request);

// Picks the one handler that answers the request and lets it send exactly
// one response. The socket stays open; the caller closes it.
void dispatch_request(Socket socket, const HttpRequest& request);
