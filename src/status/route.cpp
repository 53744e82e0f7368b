/*
 * Serves the status page. The Host header is first checked against the loopback names and this
 * run's port. The service's facts are then gathered afresh for each request and rendered in the
 * reader's language. The page is sent with headers that forbid loading, framing and caching. The
 * facts come from the start-up record, the folders, the library's status, and the update log's
 * last line and modified time.
 */
#include "status/route.h"

#include "http/lookup.h"
#include "http/response.h"
#include "library/library.h"
#include "music/linked_folders.h"
#include "music/tree.h"
#include "service/file_read.h"
#include "service/paths.h"
#include "service/start_facts.h"
#include "service/version.h"
#include "status/status_page.h"
#include "text/utf.h"
#include "update/update_log.h"

namespace {

// The update log is two or three short lines; more is not ours.
constexpr std::size_t kLogReadLimit = 4096;

// Reads at most kLogReadLimit bytes, strips trailing line ends and returns what follows the last
// remaining CR or LF: "up to date\r\nchecked\n" gives "checked". Empty when the file cannot be
// opened.
Utf8String last_log_line(const WideString& path) {
  const PlatformOps& os = platform();
  const FileHandle file = os.open_for_read(path, DeleteSharing::allowed);
  if (file == kNoFile) return {};
  Utf8String text(kLogReadLimit, '\0');
  std::size_t got = 0;
  read_up_to(file, text.data(), text.size(), got);
  os.close_file(file);
  text.resize(got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto start = text.find_last_of("\r\n");
  return start == Utf8String::npos ? text : text.substr(start + 1);
}

StatusFacts gather_facts() {
  const StartFacts& start = start_facts();
  StatusFacts facts;
  facts.version = kServiceVersion;
  facts.port = start.port;
  facts.base_folder = utf16_to_utf8(base_directory());
  facts.music_folder = utf16_to_utf8(music_root());
  facts.base_writable = start.port_file_saved;
  facts.music_ready = platform().is_directory(music_root());
  for (const LinkedFolder& link : linked_folders(music_root())) {
    facts.links.push_back({utf16_to_utf8(link.name), utf16_to_utf8(link.target), link.reachable});
  }
  const LibraryStatus library = library_status(service_library());
  facts.tracks = library.tracks;
  facts.scanning = library.scanning;
  facts.scan_failed = library.failed;
  facts.files_found = library.files;
  facts.to_read = library.to_read;
  facts.read = library.read;
  facts.update_line = last_log_line(update_log_path());
  // update_time stays -1, which the page treats as unknown, unless there is a line and the log's
  // modified time can be read.
  if (!facts.update_line.empty()) {
    std::int64_t seconds = 0;
    if (platform().modified_time(update_log_path(), seconds)) facts.update_time = seconds;
  }
  return facts;
}

// The page's own head: no CORS, and a policy that lets it load nothing at
// all, not even from this service, and be framed by no one.
constexpr char kPageHeaders[] =
    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n"
    "X-Tessavin-Service: yes\r\n"
    "Cache-Control: no-store\r\n"
    "Connection: close\r\n";

}  // namespace

// With port 8080, "LocalHost:8080" passes after lower-casing. ":8080" alone fails, since the name
// before the suffix must be non-empty. "localhost:80" and a bare "localhost" fail on the suffix.
bool is_own_host(const Utf8String& host, std::uint16_t port) {
  const Utf8String suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() ||
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  Utf8String name = host.substr(0, host.size() - suffix.size());
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

void handle_status_page(Socket socket, const HttpRequest& request) {
  Utf8String host = header_value(request.head, "Host");
  while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.pop_back();
  if (!is_own_host(host, start_facts().port)) return send_not_found(socket);
  const Utf8String body = status_page_html(
      gather_facts(), page_language(header_value(request.head, "Accept-Language")));
  // Content-Length counts the body's UTF-8 bytes, not its characters; kPageHeaders ends each of
  // its lines with CRLF, and the extra CRLF ends the head.
  const Utf8String head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n" + kPageHeaders + "\r\n";
  send_all_gathered(socket, head.data(), head.size(), body.data(), body.size());
}
