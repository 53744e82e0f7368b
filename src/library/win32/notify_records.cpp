/*
 * Turns one read buffer of chained FILE_NOTIFY_INFORMATION records into events, one per record:
 * backslashes become slashes, the name is converted to UTF-8 and put after `prefix`. Each record's
 * fixed part and name are checked to fit in the buffer before they are read.
 */
#include "library/win32/notify_records.h"

#include <windows.h>

#include <cstddef>

#include "text/utf.h"

void notify_events(const void* records, unsigned long bytes, const Utf8String& prefix,
                   std::vector<WatchEvent>& events) {
  if (bytes == 0) {
    // An empty read gives one lost event with an empty path and nothing else.
    events.push_back({WatchEvent::lost, ""});
    return;
  }
  const char* at = static_cast<const char*>(records);
  const char* end = at + bytes;
  constexpr std::ptrdiff_t kHead = offsetof(FILE_NOTIFY_INFORMATION, FileName);
  while (end - at >= kHead) {
    const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
    // FileNameLength counts bytes, not characters; events from earlier records are kept.
    if (static_cast<std::ptrdiff_t>(record->FileNameLength) > end - at - kHead) break;
    WideString name(reinterpret_cast<const char16_t*>(record->FileName),
                    record->FileNameLength / sizeof(WCHAR));
    for (char16_t& unit : name) {
      if (unit == u'\\') unit = u'/';
    }
    WatchEvent event;
    event.path = prefix + utf16_to_utf8(name);
    switch (record->Action) {
      case FILE_ACTION_ADDED:
      case FILE_ACTION_RENAMED_NEW_NAME:
        event.kind = WatchEvent::came;
        break;
      case FILE_ACTION_REMOVED:
      case FILE_ACTION_RENAMED_OLD_NAME:
        event.kind = WatchEvent::went;
        break;
      // Modified and any unlisted action count as written.
      default:
        event.kind = WatchEvent::written;
        break;
    }
    events.push_back(std::move(event));
    // An offset of 0 marks the last record; an offset past the buffer also stops the walk.
    if (record->NextEntryOffset == 0 || record->NextEntryOffset > end - at) break;
    at += record->NextEntryOffset;
  }
}
