#pragma once
// What must be walked again after a watcher's events: the folders whose
// listing changed, the subtrees that came, went or moved, or everything
// when events were lost.
#include <set>
#include <vector>

#include "library/folder_watch.h"

struct WatchPlan {
  bool everything = false;
  std::set<Utf8String> folders;  // walked again, without their subfolders
  std::set<Utf8String> trees;    // walked again with everything under them
  bool empty() const { return !everything && folders.empty() && trees.empty(); }
  void clear() { *this = WatchPlan(); }
};

// Adds what `events` call for to `plan`. A written file calls for its folder;
// a name that came or went may be a folder with thousands of tracks inside
// (the system does not always say), so it calls for its folder and for
// itself as a subtree. A tree covers the folders and trees under it.
void plan_events(const std::vector<WatchEvent>& events, WatchPlan& plan);

// Whether `path` is `folder` or lies under it ("" holds everything).
bool path_within(const Utf8String& path, const Utf8String& folder);
