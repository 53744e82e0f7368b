#pragma once
// The status page at "/": what a user opens to see that the service runs,
// where it keeps things and what it is doing. Built from plain facts, so that
// the words, the escaping and the languages are tested without a service.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/strings.h"

struct StatusLink {
  Utf8String name;    // the entry in the music folder
  Utf8String target;  // where it points; may be empty
  bool reachable = false;
};

struct StatusFacts {
  Utf8String version;
  std::uint16_t port = 0;
  Utf8String base_folder;
  Utf8String music_folder;
  bool base_writable = true;  // this run's port file was saved
  bool music_ready = true;    // the music folder exists
  std::vector<StatusLink> links;
  std::size_t tracks = 0;
  bool scanning = false;
  bool scan_failed = false;
  std::size_t files_found = 0;
  std::size_t to_read = 0;
  std::size_t read = 0;
  Utf8String update_line;         // the update log's last line; empty when there is none
  std::int64_t update_time = -1;  // when it was written, seconds since 1970 UTC; -1 unknown
};

enum class PageLanguage { english, simplified_chinese };

// The language of the page for an Accept-Language header: Chinese of any
// region when the reader ranks it above English (or names no English),
// English otherwise.
PageLanguage page_language(const Utf8String& accept_language);

// "2026-12-13 14:05 UTC".
Utf8String utc_time_text(std::int64_t unix_seconds);

// The whole page, every name from the disk escaped. While a scan runs it asks
// the browser to load it again in two seconds.
Utf8String status_page_html(const StatusFacts& facts, PageLanguage language);
