#pragma once
// The records of one completed ReadDirectoryChangesW read, as the library's
// events: a read of 0 bytes means the system's buffer overflowed and events
// were lost.
#include <vector>

#include "library/folder_watch.h"

// `records` holds `bytes` bytes of FILE_NOTIFY_INFORMATION records; their
// names are relative to the watched folder, which is `prefix` ("" or
// "<name>/") relative to the music folder. A record that runs past the end
// ends the reading.
void notify_events(const void* records, unsigned long bytes, const Utf8String& prefix,
                   std::vector<WatchEvent>& events);
