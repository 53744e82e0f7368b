// The watcher on Linux: inotify, one watch per folder, directory links
// followed as the walk follows them. Folders that come are watched as they
// come; when the user's watch limit is reached, the watch says it covers
// part of the tree and the library falls back to periodic walks.
#include "library/folder_watch.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "text/utf.h"

struct FolderWatch {
  int fd = -1;
  int wake = -1;  // an eventfd that ends a wait
  std::string root;
  struct Watched {
    std::string relative;  // "" for the root
    std::pair<dev_t, ino_t> identity;
  };
  std::map<int, Watched> watched;
  // The folders watched, by identity: a folder reached twice through links
  // is watched once, and a link back up the tree ends there.
  std::set<std::pair<dev_t, ino_t>> identities;
  bool limited = false;
};

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// The name as the walk spells it: through UTF-16 and back.
std::string walked(const std::string& name) { return utf16_to_utf8(utf8_to_utf16(name)); }

std::string join(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

// Watches the folder at `relative` and every folder under it.
void add_tree(FolderWatch& w, const std::string& relative) {
  const std::string full = relative.empty() ? w.root : w.root + "/" + relative;
  struct stat info;
  if (stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
  if (!w.identities.insert(identity).second) return;
  const int wd = inotify_add_watch(w.fd, full.c_str(), kMask);
  if (wd < 0) {
    if (errno == ENOSPC) w.limited = true;
    w.identities.erase(identity);
    return;
  }
  w.watched[wd] = {relative, identity};
  DIR* dir = opendir(full.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> folders;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      folders.push_back(name);
    }
  }
  closedir(dir);
  for (const std::string& name : folders) add_tree(w, join(relative, name));
}

// Stops watching the folder at `relative` and everything under it: it was
// renamed, and its watches would go on naming it by its old path. Its new
// name's event watches it again under that name.
void drop_tree(FolderWatch& w, const std::string& relative) {
  for (auto it = w.watched.begin(); it != w.watched.end();) {
    const std::string& path = it->second.relative;
    const bool within = path == relative || (path.size() > relative.size() &&
                                             path.compare(0, relative.size(), relative) == 0 &&
                                             path[relative.size()] == '/');
    if (!within) {
      ++it;
      continue;
    }
    inotify_rm_watch(w.fd, it->first);
    w.identities.erase(it->second.identity);
    it = w.watched.erase(it);
  }
}

FolderWatch* open_watch(const WideString& root, WatchReach& reach) {
  auto* w = new (std::nothrow) FolderWatch;
  if (w == nullptr) return nullptr;
  w->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  w->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  w->root = utf16_to_utf8(root);
  if (w->fd >= 0 && w->wake >= 0) add_tree(*w, "");
  if (w->fd < 0 || w->wake < 0 || w->watched.empty()) {
    if (w->fd >= 0) close(w->fd);
    if (w->wake >= 0) close(w->wake);
    delete w;
    return nullptr;
  }
  reach = w->limited ? WatchReach::partial : WatchReach::whole;
  return w;
}

// Turns one event into what the library hears; false when the root went.
bool take(FolderWatch& w, const inotify_event& event, std::vector<WatchEvent>& events) {
  if (event.mask & IN_Q_OVERFLOW) {
    events.push_back({WatchEvent::lost, ""});
    return true;
  }
  const auto found = w.watched.find(event.wd);
  if (found == w.watched.end()) return true;
  const std::string relative = found->second.relative;
  if (event.mask & IN_IGNORED) {
    w.identities.erase(found->second.identity);
    w.watched.erase(found);
    return !relative.empty();
  }
  if (event.len == 0 || event.name[0] == '\0') {
    // The folder itself went or moved: its parent's watch tells where.
    return !(relative.empty() && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)));
  }
  const std::string path = join(relative, walked(event.name));
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
    events.push_back({WatchEvent::came, path});
    // A folder that came is watched from now on; what it already held is
    // found by the walk of its tree.
    if (event.mask & IN_ISDIR) add_tree(w, join(relative, event.name));
  } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
    events.push_back({WatchEvent::went, path});
    if ((event.mask & IN_MOVED_FROM) && (event.mask & IN_ISDIR)) {
      drop_tree(w, join(relative, event.name));
    }
  } else if (!(event.mask & IN_ISDIR)) {
    events.push_back({WatchEvent::written, path});
  }
  return true;
}

bool wait_watch(FolderWatch* w, unsigned timeout_ms, std::vector<WatchEvent>& events,
                WatchReach& reach) {
  pollfd ready[2] = {{w->fd, POLLIN, 0}, {w->wake, POLLIN, 0}};
  if (poll(ready, 2, static_cast<int>(timeout_ms)) < 0 && errno != EINTR) return false;
  std::uint64_t wakes = 0;
  while (read(w->wake, &wakes, sizeof wakes) > 0) {
  }
  alignas(inotify_event) char buffer[16384];
  bool alive = true;
  for (;;) {
    const ssize_t got = read(w->fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      alive = take(*w, *event, events) && alive;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  reach = w->limited ? WatchReach::partial : WatchReach::whole;
  return alive;
}

void close_watch(FolderWatch* w) {
  if (w == nullptr) return;
  close(w->fd);
  close(w->wake);
  delete w;
}

void wake_watch(FolderWatch* w) {
  const std::uint64_t one = 1;
  (void)!write(w->wake, &one, sizeof one);
}

constexpr WatchOps kInotify = {open_watch, wait_watch, close_watch, wake_watch};

}  // namespace

const WatchOps& system_watch_ops() { return kInotify; }
