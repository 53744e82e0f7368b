#pragma once
// The HTTP face of the document store: "/api/list" and "/api/data/<name>".
#include "http/request.h"

inline constexpr char kDataPrefix[] = "/api/data/";
inline constexpr std::size_t kDataPrefixLength = sizeof kDataPrefix - 1;

void handle_document_list(Socket socket);
// A PUT or POST to "/api/data/<name>": its body is not read before the
// handler, which streams it to the disk (see read_request).
bool is_document_write(const HttpRequest& request);
// `name` is the path after "/api/data/", not yet validated. The body of a
// write is taken from the socket here.
void handle_document(Socket socket, const HttpRequest& request, const Utf8String& name);
