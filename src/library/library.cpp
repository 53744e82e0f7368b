#include "library/library.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "library/library_reader.h"
#include "library/watch_plan.h"
#include "music/tree.h"
#include "service/paths.h"
#include "service/version.h"

// The library's thread and the connection threads share this. The lock
// guards the fields below it and is only ever held to copy a counter or take
// a connection: never while the disk is walked or the database is read.
struct Library {
  LibrarySettings settings;
  ScanProgress progress;
  // The thread's own connection; only the thread uses it.
  LibraryDb* writer = nullptr;

  std::mutex lock;
  std::condition_variable scan_ended;
  std::uint64_t asked = 0;  // refreshes asked for, one per call
  std::size_t waiting = 0;  // calls waiting for the refresh they asked for
  std::uint64_t done = 0;   // the last of them the thread covered
  bool running = false;     // the thread runs, or is about to
  bool walking = false;     // a walk runs
  bool stopping = false;    // the thread is to end
  bool failed = false;      // the last walk failed
  bool opened = false;      // the database has been opened once
  bool full = true;         // the last (or running) walk is of the whole tree
  const char* watch = "none";
  FolderWatch* watching = nullptr;  // the open watch, which a call wakes
  std::size_t last_files = 0;       // indexed after the last walk
  std::size_t last_to_read = 0;     // what the last walk read
  // Readers' idle connections, of the database opened in `epoch`.
  std::vector<LibraryDb*> idle;
  std::uint64_t epoch = 0;

  // The last owner goes when no thread or call uses the library any more.
  ~Library() {
    for (LibraryDb* db : idle) library_db_ops().close(db);
    if (writer != nullptr) library_db_ops().close(writer);
  }
};

namespace {

// Idle reader connections kept for the next calls.
constexpr std::size_t kIdleReaders = 4;
// How long the thread waits for events at most, between looks at the time
// (a call wakes it sooner).
constexpr unsigned kCallPollMs = 100;
// The longest events put off the walk they call for.
constexpr std::uint64_t kLongestDelayMs = 2000;

// Closes the idle readers and starts a new epoch, so that connections in use
// are closed when given back: the writer is about to open the file anew, and
// may move it aside.
void retire_readers(Library& l) {
  std::vector<LibraryDb*> idle;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    idle.swap(l.idle);
    ++l.epoch;
  }
  for (LibraryDb* db : idle) library_db_ops().close(db);
}

std::size_t indexed_files(Library& l) {
  IndexCounts counts;
  if (l.writer == nullptr || !library_db_ops().read_begin(l.writer, counts)) return 0;
  library_db_ops().read_end(l.writer);
  return static_cast<std::size_t>(counts.files);
}

// Tells the calls up to `covering` that the index is as current as the
// thread can make it, with how the last walk went.
void cover(Library& l, std::uint64_t covering) {
  std::lock_guard<std::mutex> guard(l.lock);
  l.done = covering;
  l.scan_ended.notify_all();
}

// One walk, of the whole tree or of what `plan` calls for: the database
// opened when it is not, the walk run, the calls up to `covering` answered.
// A walk that fails closes the database, so that the next one opens it
// afresh (and a damaged one is moved aside). Nothing a walk meets may end
// the process: one that throws (out of memory, say) is answered as failed,
// the index keeps what it had, and the next one tries again.
void walk_once(Library& l, std::uint64_t covering, const WatchPlan* plan) {
  const LibraryDbOps& ops = library_db_ops();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.walking = true;
    l.full = plan == nullptr || plan->everything;
  }
  bool ok = true;
  try {
    if (l.writer == nullptr) {
      l.progress.phase = ScanPhase::loading;
      retire_readers(l);
      l.writer = ops.open(l.settings.database_file, kServiceVersion);
      ok = l.writer != nullptr;
      if (ok && !l.settings.retired_file.empty()) platform().delete_file(l.settings.retired_file);
      std::lock_guard<std::mutex> guard(l.lock);
      l.opened = l.opened || ok;
    }
    const WideString& root = l.settings.music_directory;
    ok = ok && (plan == nullptr ? refresh_library(root, l.writer, l.settings.reader, l.progress,
                                                  l.settings.readers)
                                : refresh_folders(root, l.writer, l.settings.reader, l.progress,
                                                  *plan, l.settings.readers));
  } catch (...) {
    ok = false;
    if (l.writer != nullptr) ops.rollback(l.writer);
  }
  if (!ok && l.writer != nullptr) {
    ops.close(l.writer);
    l.writer = nullptr;
  }
  l.progress.phase = ScanPhase::done;
  // A walk that read many files leaves the heap large and mostly free.
  if (l.progress.to_read > 1000) platform().release_free_memory();
  const std::size_t files = ok ? indexed_files(l) : 0;
  std::lock_guard<std::mutex> guard(l.lock);
  l.walking = false;
  l.failed = !ok;
  if (ok) {
    l.last_files = files;
    l.last_to_read = l.progress.to_read;
  }
  l.done = covering;
  l.scan_ended.notify_all();
}

// Without a watcher: walks until every refresh asked for so far is covered,
// then ends. A call that comes while a walk runs may have changed the disk
// behind it, so it is covered only by a walk that starts after it.
void run_walks(Library& l) {
  for (;;) {
    std::uint64_t covering = 0;
    {
      std::lock_guard<std::mutex> guard(l.lock);
      if (l.done >= l.asked || l.stopping) {
        l.running = false;
        l.scan_ended.notify_all();
        return;
      }
      covering = l.asked;
    }
    walk_once(l, covering, nullptr);
  }
}

// With a watcher: the watch is opened before the first walk, so that nothing
// that changes during it is missed, and the thread then lives on events. A
// call is covered once the thread has taken the events that came before it
// and walked what they call for; calls themselves walk nothing while the
// watch covers the whole tree.
void run_watch(Library& l) {
  const WatchOps& watch_ops = *l.settings.watch;
  const LibrarySettings& s = l.settings;
  FolderWatch* watch = nullptr;
  WatchReach reach = WatchReach::whole;
  WatchPlan plan;
  std::vector<WatchEvent> events;
  std::uint64_t last_event = 0;
  std::uint64_t plan_since = 0;  // when the plan got its first event
  std::uint64_t last_full = 0;
  std::uint64_t last_open = 0;
  bool need_full = true;
  for (;;) {
    const std::uint64_t now = platform().monotonic_ms();
    if (watch == nullptr && (last_open == 0 || now - last_open >= s.fallback_walk_ms)) {
      // Opened again after it broke (its root went, say): the events in
      // between are lost, so the whole tree is walked.
      last_open = now;
      reach = WatchReach::whole;
      watch = watch_ops.open(s.music_directory, reach);
      need_full = true;
      std::lock_guard<std::mutex> guard(l.lock);
      l.watching = watch;
    }
    const bool watching = watch != nullptr && reach == WatchReach::whole;
    std::uint64_t covering = 0;
    {
      std::lock_guard<std::mutex> guard(l.lock);
      l.watch = watching ? "events" : "walks";
      if (l.stopping) break;
      covering = l.asked;
    }
    const bool asked = covering > l.done;
    const std::uint64_t interval = watching ? s.safety_walk_ms : s.fallback_walk_ms;
    if (need_full || plan.everything || (!watching && asked) || now - last_full >= interval) {
      plan.clear();
      need_full = false;
      last_full = now;
      walk_once(l, covering, nullptr);
      continue;
    }
    // A folder whose events never stop (a download going on in it) is walked
    // every so often all the same: a file still changing is read again once
    // its stamp moves, and calls are not kept waiting.
    const bool settled = now - last_event >= s.quiet_ms || now - plan_since >= kLongestDelayMs;
    if (!plan.empty() && settled) {
      const WatchPlan walking = plan;
      plan.clear();
      walk_once(l, covering, &walking);
      continue;
    }
    // Wait for events; with a call waiting and nothing planned, only take
    // what the system already has, then cover the call.
    unsigned timeout = kCallPollMs;
    if (!plan.empty()) {
      timeout = static_cast<unsigned>(std::min<std::uint64_t>(
          s.quiet_ms - (now - last_event), kLongestDelayMs - (now - plan_since)));
    }
    if (asked && plan.empty()) timeout = 0;
    events.clear();
    if (watch == nullptr) {
      // Nothing to wait on: a pause between looks at the calls.
      std::unique_lock<std::mutex> guard(l.lock);
      l.scan_ended.wait_for(guard, std::chrono::milliseconds(kCallPollMs),
                            [&] { return l.asked > covering || l.stopping; });
    } else if (!watch_ops.wait(watch, timeout, events, reach)) {
      {
        std::lock_guard<std::mutex> guard(l.lock);
        l.watching = nullptr;
      }
      watch_ops.close(watch);
      watch = nullptr;
      last_open = 0;
    }
    if (!events.empty()) {
      if (plan.empty()) plan_since = platform().monotonic_ms();
      plan_events(events, plan);
      last_event = platform().monotonic_ms();
    } else if (asked && plan.empty() && watch != nullptr) {
      cover(l, covering);
    }
  }
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.watching = nullptr;
  }
  if (watch != nullptr) watch_ops.close(watch);
  std::lock_guard<std::mutex> guard(l.lock);
  l.running = false;
  l.scan_ended.notify_all();
}

void library_thread(void* raw) {
  const std::unique_ptr<std::shared_ptr<Library>> library(
      static_cast<std::shared_ptr<Library>*>(raw));
  Library& l = **library;
  if (l.settings.watch != nullptr) {
    run_watch(l);
  } else {
    run_walks(l);
  }
}

// Asks for a refresh and starts the thread unless it runs; the number of
// this refresh, which the thread covers once `done` reaches it.
std::uint64_t ask_refresh(const std::shared_ptr<Library>& library) {
  Library& l = *library;
  std::uint64_t wanted = 0;
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    wanted = ++l.asked;
    if (!l.running && !l.stopping) {
      l.running = true;
      start = true;
    }
    // The thread waits on the watch or on the lock's condition: either way,
    // it looks at this call at once.
    if (l.watching != nullptr) l.settings.watch->wake(l.watching);
    l.scan_ended.notify_all();
  }
  if (start) {
    auto* share = new (std::nothrow) std::shared_ptr<Library>(library);
    if (share == nullptr || !platform().start_thread(library_thread, share)) {
      delete share;
      // No thread to spare: this call walks itself, as a connection is
      // served by the accepting thread when no thread can be made.
      run_walks(l);
    }
  }
  return wanted;
}

}  // namespace

std::shared_ptr<Library> make_library(const LibrarySettings& settings) {
  auto library = std::make_shared<Library>();
  library->settings = settings;
  return library;
}

ScanState await_library(const std::shared_ptr<Library>& library) {
  Library& l = *library;
  const std::uint64_t wanted = ask_refresh(library);
  ScanState state;
  std::unique_lock<std::mutex> guard(l.lock);
  ++l.waiting;
  const bool current = l.scan_ended.wait_for(guard, std::chrono::milliseconds(l.settings.wait_ms),
                                             [&] { return l.done >= wanted; });
  --l.waiting;
  state.watch = l.watch;
  state.full = l.full;
  if (current) {
    state.state = l.failed ? ScanState::failed : ScanState::done;
    state.files = l.last_files;
    state.to_read = state.read = l.failed ? 0 : l.last_to_read;
  } else {
    // The counters move on their own; a page only shows them.
    state.state = ScanState::running;
    const ScanPhase phase = l.progress.phase;
    state.phase = phase == ScanPhase::done ? ScanPhase::listing : phase;
    state.files = l.progress.files;
    state.to_read = l.progress.to_read;
    state.read = l.progress.read;
  }
  return state;
}

LibraryReader::LibraryReader(const std::shared_ptr<Library>& library) : library_(library) {
  Library& l = *library;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    // Before the first open, the file may be an old one about to be moved aside.
    if (!l.opened) return;
    epoch_ = l.epoch;
    if (!l.idle.empty()) {
      db_ = l.idle.back();
      l.idle.pop_back();
      return;
    }
  }
  db_ = library_db_ops().open_reader(l.settings.database_file);
}

LibraryReader::~LibraryReader() {
  if (db_ == nullptr) return;
  Library& l = *library_;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    if (epoch_ == l.epoch && l.idle.size() < kIdleReaders) {
      l.idle.push_back(db_);
      return;
    }
  }
  library_db_ops().close(db_);
}

LibraryStatus library_status(const std::shared_ptr<Library>& library) {
  const ScanState state = await_library(library);
  LibraryStatus status;
  status.scanning = state.state == ScanState::running;
  status.failed = state.state == ScanState::failed;
  status.files = state.files;
  status.to_read = state.to_read;
  status.read = state.read;
  const LibraryReader reader(library);
  IndexCounts counts;
  if (reader.db() && library_db_ops().read_begin(reader.db(), counts)) {
    library_db_ops().read_end(reader.db());
    status.tracks = counts.tracks;
  }
  return status;
}

void wait_for_library_scan(Library& library) {
  std::unique_lock<std::mutex> guard(library.lock);
  library.scan_ended.wait(guard, [&] {
    return !library.walking && (library.done >= library.asked || !library.running);
  });
}

void stop_library(Library& library) {
  std::unique_lock<std::mutex> guard(library.lock);
  library.stopping = true;
  library.scan_ended.notify_all();
  library.scan_ended.wait(guard, [&] { return !library.running; });
  if (library.writer != nullptr) {
    library_db_ops().close(library.writer);
    library.writer = nullptr;
  }
  for (LibraryDb* db : library.idle) library_db_ops().close(db);
  library.idle.clear();
}

std::size_t waiting_library_calls(Library& library) {
  std::lock_guard<std::mutex> guard(library.lock);
  return library.waiting;
}

const std::shared_ptr<Library>& service_library() {
  // Made once, on the first call, and kept for the life of the process; the
  // process ends without running destructors, the library's thread holds it.
  static const std::shared_ptr<Library>* const library = [] {
    LibrarySettings settings;
    settings.music_directory = music_root();
    settings.database_file = join_path(base_directory(), u"TessavinServer-library.db");
    settings.retired_file = join_path(base_directory(), u"TessavinServer-library.dat");
    settings.reader = read_library_track;
    // TagLib's reading is what a cold walk waits for: two readers keep two
    // cores busy while the database takes what they read.
    settings.readers = 2;
    settings.watch = &system_watch_ops();
    return new std::shared_ptr<Library>(make_library(settings));
  }();
  return *library;
}
