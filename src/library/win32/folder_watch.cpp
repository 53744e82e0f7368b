// The watcher on Windows: ReadDirectoryChangesW over the whole music folder,
// one overlapped read at a time, and one more for each link in the music
// folder itself (the folders linked in from elsewhere, which a watch of the
// music folder does not see into). A read that completes with no entries
// means the system's buffer overflowed: events were lost.
#include "library/folder_watch.h"

#include <windows.h>

#include <memory>
#include <new>
#include <vector>

#include "library/win32/notify_records.h"
#include "service/paths.h"
#include "service/platform.h"
#include "service/win32/wide.h"
#include "text/utf.h"

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                          FILE_NOTIFY_CHANGE_CREATION;
// The most a read can return across the network, and plenty on a disk.
constexpr DWORD kBufferBytes = 64 * 1024;

struct Watched {
  HANDLE directory = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  std::vector<DWORD> buffer;  // DWORD-aligned, as the records must be
  Utf8String prefix;          // "" for the music folder, "<link name>/" for a link
  bool root = false;
};

bool start_read(Watched& w) {
  ResetEvent(w.event);
  w.overlapped = OVERLAPPED{};
  w.overlapped.hEvent = w.event;
  return ReadDirectoryChangesW(w.directory, w.buffer.data(), kBufferBytes, TRUE, kFilter, nullptr,
                               &w.overlapped, nullptr) != 0;
}

void close_watched(Watched& w) {
  if (w.directory != INVALID_HANDLE_VALUE) {
    CancelIoEx(w.directory, &w.overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(w.directory, &w.overlapped, &ignored, TRUE);
    CloseHandle(w.directory);
  }
  if (w.event != nullptr) CloseHandle(w.event);
  w.directory = INVALID_HANDLE_VALUE;
  w.event = nullptr;
}

bool open_watched(const WideString& path, const Utf8String& prefix, bool root, Watched& w) {
  w.prefix = prefix;
  w.root = root;
  w.buffer.resize(kBufferBytes / sizeof(DWORD));
  w.directory =
      CreateFileW(wide(literal_path(path)), FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  w.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (w.directory == INVALID_HANDLE_VALUE || w.event == nullptr || !start_read(w)) {
    close_watched(w);
    return false;
  }
  return true;
}

}  // namespace

// Each read's OVERLAPPED and buffer stay where the system was given them
// until the read is cancelled: the records never move.
struct FolderWatch {
  std::vector<std::unique_ptr<Watched>> watched;
  HANDLE wake = nullptr;  // an auto-reset event that ends a wait
};

namespace {

FolderWatch* open_watch(const WideString& root, WatchReach& reach) {
  auto* watch = new (std::nothrow) FolderWatch;
  if (watch == nullptr) return nullptr;
  watch->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto music = std::make_unique<Watched>();
  if (watch->wake == nullptr || !open_watched(root, "", true, *music)) {
    if (watch->wake != nullptr) CloseHandle(watch->wake);
    delete watch;
    return nullptr;
  }
  watch->watched.push_back(std::move(music));
  reach = WatchReach::whole;
  // The links in the music folder itself lead elsewhere: each is watched
  // through its own handle, which follows it.
  std::vector<DirectoryEntry> entries;
  platform().list_directory(root, entries);
  for (const DirectoryEntry& entry : entries) {
    WideString target;
    const WideString path = join_path(root, entry.name);
    if (!entry.is_directory || !platform().link_target(path, target)) continue;
    // One wait takes at most MAXIMUM_WAIT_OBJECTS handles, the wake event
    // and the music folder's among them; links past that are walked for.
    if (watch->watched.size() + 1 >= MAXIMUM_WAIT_OBJECTS) {
      reach = WatchReach::partial;
      break;
    }
    auto linked = std::make_unique<Watched>();
    if (open_watched(path, utf16_to_utf8(entry.name) + "/", false, *linked)) {
      watch->watched.push_back(std::move(linked));
    } else {
      reach = WatchReach::partial;
    }
  }
  return watch;
}

bool wait_watch(FolderWatch* watch, unsigned timeout_ms, std::vector<WatchEvent>& events,
                WatchReach& reach) {
  std::vector<HANDLE> handles{watch->wake};
  for (const auto& w : watch->watched) handles.push_back(w->event);
  const DWORD woke =
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout_ms);
  if (woke == WAIT_TIMEOUT) return true;
  if (woke == WAIT_FAILED) return false;
  bool alive = true;
  // Every read that has completed, not only the first one signalled.
  for (std::size_t i = 0; i < watch->watched.size();) {
    Watched& w = *watch->watched[i];
    DWORD bytes = 0;
    if (WaitForSingleObject(w.event, 0) != WAIT_OBJECT_0) {
      ++i;
      continue;
    }
    const bool read = GetOverlappedResult(w.directory, &w.overlapped, &bytes, FALSE) != 0;
    if (read) {
      notify_events(w.buffer.data(), bytes, w.prefix, events);
    } else if (GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
      events.push_back({WatchEvent::lost, ""});
    }
    if ((read || GetLastError() == ERROR_NOTIFY_ENUM_DIR) && start_read(w)) {
      ++i;
      continue;
    }
    // The folder went (or the share went away): the music folder's watch
    // ends; a link's is dropped and the rest of the tree is walked for it.
    if (w.root) alive = false;
    close_watched(w);
    watch->watched.erase(watch->watched.begin() + static_cast<std::ptrdiff_t>(i));
    reach = WatchReach::partial;
  }
  return alive;
}

void close_watch(FolderWatch* watch) {
  if (watch == nullptr) return;
  for (const auto& w : watch->watched) close_watched(*w);
  CloseHandle(watch->wake);
  delete watch;
}

void wake_watch(FolderWatch* watch) { SetEvent(watch->wake); }

constexpr WatchOps kDirectoryChanges = {open_watch, wait_watch, close_watch, wake_watch};

}  // namespace

const WatchOps& system_watch_ops() { return kDirectoryChanges; }
