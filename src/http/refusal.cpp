/*
 * Answers a request refused before its body: refuse_request sends the status and JSON message
 * chosen for the refusal, then finish_unread shuts down sending and drain discards incoming bytes
 * until the peer closes, errs or the deadline passes.
 */
#include "http/refusal.h"

#include "http/response.h"

namespace {

// One deadline bounds the whole drain: each receive waits only what remains of it, so bytes sent
// now and then cannot extend it.
void drain(Socket socket) {
  const PlatformOps& os = platform();
  const std::uint64_t deadline = os.monotonic_ms() + kDrainMs;
  char chunk[kReceiveChunk];
  for (;;) {
    const std::uint64_t now = os.monotonic_ms();
    if (now >= deadline) return;
    os.set_receive_timeout(socket, static_cast<unsigned>(deadline - now));
    if (os.receive(socket, chunk, kReceiveChunk) <= 0) return;
  }
}

}  // namespace

void refuse_request(Socket socket, Refusal refusal) {
  switch (refusal) {
    case Refusal::transfer_coding:
      send_response(socket, 501, "Not Implemented", kJsonType,
                    "{\"error\":\"transfer-encoding not supported\"}");
      break;
    case Refusal::malformed_head:
      send_response(socket, 400, "Bad Request", kJsonType, "{\"error\":\"malformed request head\"}");
      break;
    case Refusal::length_required:
      send_response(socket, 411, "Length Required", kJsonType,
                    "{\"error\":\"content-length required\"}");
      break;
    case Refusal::bad_length:
    case Refusal::none:
      send_response(socket, 400, "Bad Request", kJsonType,
                    "{\"error\":\"invalid content-length\"}");
      break;
  }
  finish_unread(socket);
}

void finish_unread(Socket socket) {
  // Shutting down first lets the peer see the answer end.
  platform().shutdown_send(socket);
  drain(socket);
}
