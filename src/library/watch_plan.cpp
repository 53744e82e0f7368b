#include "library/watch_plan.h"

namespace {

Utf8String parent_of(const Utf8String& path) {
  const auto slash = path.rfind('/');
  return slash == Utf8String::npos ? Utf8String() : path.substr(0, slash);
}

// A path a watcher could have made: no empty, "." or ".." component.
bool plausible(const Utf8String& path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == Utf8String::npos) end = path.size();
    const Utf8String part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

bool covered(const WatchPlan& plan, const Utf8String& path) {
  for (const Utf8String& tree : plan.trees) {
    if (path_within(path, tree)) return true;
  }
  return false;
}

}  // namespace

bool path_within(const Utf8String& path, const Utf8String& folder) {
  if (folder.empty()) return true;
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

void plan_events(const std::vector<WatchEvent>& events, WatchPlan& plan) {
  for (const WatchEvent& event : events) {
    if (plan.everything) break;
    if (event.kind == WatchEvent::lost || !plausible(event.path)) {
      // A path no walk could have produced: nothing it names can be
      // trusted, so everything is looked at again.
      plan.everything = true;
      break;
    }
    plan.folders.insert(parent_of(event.path));
    if (event.kind != WatchEvent::written && !covered(plan, event.path)) {
      // The new tree covers whatever was planned under it.
      for (auto it = plan.trees.begin(); it != plan.trees.end();) {
        it = path_within(*it, event.path) ? plan.trees.erase(it) : std::next(it);
      }
      plan.trees.insert(event.path);
    }
  }
  if (plan.everything) {
    plan.folders.clear();
    plan.trees.clear();
    return;
  }
  for (auto it = plan.folders.begin(); it != plan.folders.end();) {
    it = covered(plan, *it) ? plan.folders.erase(it) : std::next(it);
  }
}
