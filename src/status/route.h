#pragma once
// GET /: the status page. It is for the user's own browser: its answer
// carries no CORS headers, so no other site's page can read it, and it is
// given only to a request addressed to this machine by name (127.0.0.1 or
// localhost), so that a site whose name was made to point here cannot read it
// either. Any other request for "/" gets the fallback, as before the page.
#include <cstdint>

#include "http/request.h"

// True when the Host header names this service on the loopback:
// "127.0.0.1:<port>", "localhost:<port>" (any case) or "[::1]:<port>".
bool is_own_host(const Utf8String& host, std::uint16_t port);

void handle_status_page(Socket socket, const HttpRequest& request);
