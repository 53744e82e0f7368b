/*
 * Implements the audio device routes: listing the render endpoints as a JSON array, and showing or
 * hiding one endpoint. Each route calls audio_layer() inside a ComScope that ends before the JSON
 * is built or the response is sent.
 */
#include "audio/layer.h"
#include "audio/handlers.h"
#include "http/response.h"
#include "text/json.h"
#include "text/utf.h"

Utf8String list_audio_devices() {
  std::vector<EndpointInfo> endpoints;
  {
    ComScope com;
    endpoints = audio_layer().enumerate_render_endpoints();
  }
  Utf8String list = "[";
  bool first = true;
  for (const EndpointInfo& endpoint : endpoints) {
    const Utf8String id = utf16_to_utf8(endpoint.id);
    // Skipped before `first` changes, so a left-out endpoint leaves no stray comma.
    if (id.empty()) continue;
    const Utf8String name = endpoint.name.empty() ? id : utf16_to_utf8(endpoint.name);
    // Every entry except the first is preceded by a comma. Two endpoints give "[{...},{...}]", and
    // none gives "[]".
    if (!first) list += ',';
    first = false;
    list += "{\"id\":\"";
    list += json_escape(id);
    list += "\",\"name\":\"";
    list += json_escape(name);
    list += "\",\"active\":";
    list += endpoint.active ? "true" : "false";
    list += '}';
  }
  list += ']';
  return list;
}

void serve_audio_devices(Socket socket, const HttpRequest&) {
  send_response(socket, 200, "OK", kJsonType, list_audio_devices());
}

void serve_audio_device(Socket socket, const HttpRequest& request) {
  Utf8String id;
  bool enable = false;
  // A body without "id", without "enable", or with an empty id gets the 400 answer, and the audio
  // layer is never called.
  const bool complete = json_get_string(request.body, "id", id) &&
                        json_get_bool(request.body, "enable", enable) && !id.empty();
  if (!complete) {
    send_response(socket, 400, "Bad Request", kJsonType, "{\"error\":\"missing id or enable\"}");
    return;
  }
  VisibilityStatus status;
  {
    ComScope com;
    status = audio_layer().change_endpoint_visibility(utf8_to_utf16(id), enable);
  }
  switch (status) {
    case VisibilityStatus::success:
      send_response(socket, 200, "OK", kJsonType, "{\"ok\":true}");
      return;
    case VisibilityStatus::access_denied:
      send_response(socket, 403, "Forbidden", kJsonType,
                    "{\"error\":\"access denied, need admin\"}");
      return;
    case VisibilityStatus::failed:
      // Falls through to the shared 500 after the switch.
      break;
  }
  send_response(socket, 500, "Internal Server Error", kJsonType,
                "{\"error\":\"set endpoint visibility failed\"}");
}
