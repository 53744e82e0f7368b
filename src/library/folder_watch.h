#pragma once
// The seam between the library and the system's notice of changes under the
// music folder: ReadDirectoryChangesW on Windows (win32/), inotify on Linux
// (posix/). Tests install a fake to script events, a lost queue or a limit.
#include <vector>

#include "text/strings.h"

// One change a watcher reported.
struct WatchEvent {
  enum Kind {
    written,  // a file's content or stamp changed
    came,     // a name came: made, copied or renamed in
    went,     // a name went: deleted or renamed away
    lost,     // the watcher lost events: anything may have changed
  } kind = written;
  Utf8String path;  // relative to the root, "/" between components
};

// How much of the tree a watch covers.
enum class WatchReach {
  whole,    // every folder
  partial,  // some folders could not be watched (Linux's per-user limit)
};

struct FolderWatch;

struct WatchOps {
  // Starts watching `root` and everything under it, directory links
  // followed as the walk follows them; nullptr when the system cannot watch
  // it at all (a file system without notice, say).
  FolderWatch* (*open)(const WideString& root, WatchReach& reach);
  // Waits up to `timeout_ms` for events and appends them. False when the
  // watch broke (its root went): it is closed and opened again later.
  bool (*wait)(FolderWatch* watch, unsigned timeout_ms, std::vector<WatchEvent>& events,
               WatchReach& reach);
  void (*close)(FolderWatch* watch);
  // Ends a wait in progress (or the next one) at once, from any thread.
  void (*wake)(FolderWatch* watch);
};

// This platform's watcher.
const WatchOps& system_watch_ops();
