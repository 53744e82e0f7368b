#include "store/handlers.h"

#include "http/refusal.h"
#include "http/response.h"
#include "service/atomic_write.h"
#include "service/platform.h"
#include "store/documents.h"

void handle_document_list(Socket socket) {
  send_response(socket, 200, "OK", kJsonType, list_documents());
}

namespace {

bool append_piece(void* context, const char* data, std::size_t length) {
  return append_atomic_write(*static_cast<AtomicWrite*>(context), data, length);
}

// The body goes to the temporary file as it arrives, never whole into
// memory; the replacing move makes the document whole, old or new. Answers
// sent before the body was read are followed by finish_unread.
void write_document(Socket socket, const HttpRequest& request, const WideString& path) {
  DocumentRoom room;
  // An empty body stores the JSON null.
  static const Utf8String kNull = "null";
  const std::uint64_t length = request.body_length == 0 ? kNull.size() : request.body_length;
  if (!reserve_document_room(path, length, room)) {
    send_response(socket, 507, "Insufficient Storage", kJsonType,
                  "{\"error\":\"document storage full\"}");
    return finish_unread(socket);
  }
  AtomicWrite write;
  BodyReceipt receipt = BodyReceipt::refused;
  if (begin_atomic_write(path, write)) {
    if (request.body_length == 0) {
      receipt = append_atomic_write(write, kNull.data(), kNull.size()) ? BodyReceipt::whole
                                                                        : BodyReceipt::refused;
    } else {
      receipt = receive_body(socket, request, BodySink{&write, append_piece});
    }
  }
  bool stored = false;
  if (receipt == BodyReceipt::whole) {
    stored = commit_document(write, room);
  } else {
    abandon_atomic_write(write);
    release_document_room(room);
  }
  // A body cut short is never stored, nor answered: the peer is gone.
  if (receipt == BodyReceipt::cut) return;
  if (!stored) {
    send_response(socket, 500, "Internal Server Error", kJsonType, "{\"error\":\"write failed\"}");
    if (receipt != BodyReceipt::whole) finish_unread(socket);
    return;
  }
  send_response(socket, 200, "OK", kJsonType, "{\"ok\":true}");
}

}  // namespace

void handle_document(Socket socket, const HttpRequest& request, const Utf8String& name) {
  const bool writes = request.method == "PUT" || request.method == "POST";
  if (!is_valid_document_name(name)) {
    send_response(socket, 400, "Bad Request", kJsonType, "{\"error\":\"invalid name\"}");
    if (writes) finish_unread(socket);
    return;
  }
  const WideString path = document_path(name);
  const Utf8String& method = request.method;
  if (method == "GET") {
    Utf8String content;
    if (!read_whole_file(path, content)) {
      return send_response(socket, 404, "Not Found", kJsonType, "{\"error\":\"not found\"}");
    }
    return send_response(socket, 200, "OK", kJsonType, content);
  }
  if (writes) return write_document(socket, request, path);
  if (method == "DELETE") {
    // Deleting a document that is not there is no error.
    platform().delete_file(path);
    return send_response(socket, 200, "OK", kJsonType, "{\"ok\":true}");
  }
  send_not_found(socket);
}
