#pragma once
// The folders users bring into the music folder: links and junctions right
// inside it, each of which may point at a disk that is gone or a share that
// is offline. Whether one can be reached is asked on a thread of its own and
// waited for a bounded time, since a share that does not answer can hold a
// file system call for half a minute or more.
#include <vector>

#include "service/platform.h"
#include "text/strings.h"

struct LinkedFolder {
  WideString name;    // the entry in the music folder
  WideString target;  // where it points; empty when the system cannot tell
  bool reachable = false;
};

// How long one look waits for the links it probes, all of them at once.
inline constexpr unsigned kLinkProbeWaitMs = 2000;

// The links and junctions directly inside `music_directory`, in name order,
// each probed. A link whose probe from an earlier look has not come back is
// not probed again until it does, and counts as unreachable.
std::vector<LinkedFolder> linked_folders(const WideString& music_directory,
                                         unsigned wait_ms = kLinkProbeWaitMs);

// Takes out of `entries`, a listing of `music_directory`, every link to a
// folder that cannot be reached now, so that a walk never enters one.
void drop_unreachable_links(const WideString& music_directory, std::vector<DirectoryEntry>& entries,
                            unsigned wait_ms = kLinkProbeWaitMs);
