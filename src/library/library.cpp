#include "library/library.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "library/library_reader.h"
#include "music/tree.h"
#include "service/paths.h"
#include "service/version.h"

// The walk thread and the connection threads share this. The lock guards
// the fields below it and is only ever held to copy a counter or take a
// connection: never while the disk is walked or the database is read.
struct Library {
  LibrarySettings settings;
  ScanProgress progress;
  // The walk's own connection; only the walk thread uses it.
  LibraryDb* writer = nullptr;

  std::mutex lock;
  std::condition_variable scan_ended;
  std::uint64_t asked = 0;       // walks asked for, one per call
  std::size_t waiting = 0;       // calls waiting for the walk they asked for
  std::uint64_t done = 0;        // the last of them a finished walk covered
  bool scanning = false;         // the walk thread runs, or is about to
  bool failed = false;           // the last walk failed
  bool opened = false;           // the database has been opened once
  std::size_t last_files = 0;    // what the last finished walk found
  std::size_t last_to_read = 0;  // and read
  // Readers' idle connections, of the database opened in `epoch`.
  std::vector<LibraryDb*> idle;
  std::uint64_t epoch = 0;
};

namespace {

// Idle reader connections kept for the next calls.
constexpr std::size_t kIdleReaders = 4;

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

// One walk: the database opened when it is not, the disk walked, the result
// told to the calls it covers. A walk that fails closes the database, so
// that the next one opens it afresh (and a damaged one is moved aside).
void scan_once(Library& l, std::uint64_t covering) {
  const LibraryDbOps& ops = library_db_ops();
  bool ok = true;
  if (l.writer == nullptr) {
    l.progress.phase = ScanPhase::loading;
    retire_readers(l);
    l.writer = ops.open(l.settings.database_file, kServiceVersion);
    ok = l.writer != nullptr;
    if (ok && !l.settings.retired_file.empty()) platform().delete_file(l.settings.retired_file);
    std::lock_guard<std::mutex> guard(l.lock);
    l.opened = l.opened || ok;
  }
  ok = ok && refresh_library(l.settings.music_directory, l.writer, l.settings.reader, l.progress);
  if (!ok && l.writer != nullptr) {
    ops.close(l.writer);
    l.writer = nullptr;
  }
  l.progress.phase = ScanPhase::done;
  std::lock_guard<std::mutex> guard(l.lock);
  l.done = covering;
  l.failed = !ok;
  l.last_files = l.progress.files;
  l.last_to_read = l.progress.to_read;
  l.scan_ended.notify_all();
}

// Runs walks until every walk asked for so far is covered. A call that
// comes while a walk runs may have changed the disk behind it, so it is
// covered only by a walk that starts after it. Nothing a walk meets may end
// the process: a walk that throws (out of memory, say) is answered as
// failed to the calls it covered, the index keeps what it had, and the next
// call tries again.
void run_scans(const std::shared_ptr<Library>& library) {
  Library& l = *library;
  for (;;) {
    std::uint64_t covering = 0;
    {
      std::lock_guard<std::mutex> guard(l.lock);
      if (l.done >= l.asked) {
        l.scanning = false;
        l.scan_ended.notify_all();
        return;
      }
      covering = l.asked;
    }
    try {
      scan_once(l, covering);
    } catch (...) {
      if (l.writer != nullptr) {
        library_db_ops().rollback(l.writer);
        library_db_ops().close(l.writer);
        l.writer = nullptr;
      }
      l.progress.phase = ScanPhase::done;
      std::lock_guard<std::mutex> guard(l.lock);
      l.done = covering;
      l.failed = true;
      l.scan_ended.notify_all();
    }
  }
}

void scan_thread(void* raw) {
  const std::unique_ptr<std::shared_ptr<Library>> library(
      static_cast<std::shared_ptr<Library>*>(raw));
  run_scans(*library);
}

// Asks for a walk and starts the walk thread unless one runs; the number of
// this walk, which a walk covers once `done` reaches it.
std::uint64_t ask_refresh(const std::shared_ptr<Library>& library) {
  Library& l = *library;
  std::uint64_t wanted = 0;
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    wanted = ++l.asked;
    if (!l.scanning) {
      l.scanning = true;
      start = true;
    }
  }
  if (start) {
    auto* share = new (std::nothrow) std::shared_ptr<Library>(library);
    if (share == nullptr || !platform().start_thread(scan_thread, share)) {
      delete share;
      // No thread to spare: this call walks itself, as a connection is
      // served by the accepting thread when no thread can be made.
      run_scans(library);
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
  library.scan_ended.wait(guard, [&] { return !library.scanning; });
}

std::size_t waiting_library_calls(Library& library) {
  std::lock_guard<std::mutex> guard(library.lock);
  return library.waiting;
}

const std::shared_ptr<Library>& service_library() {
  // Made once, on the first call, and kept for the life of the process; the
  // process ends without running destructors, a walk thread may hold it.
  static const std::shared_ptr<Library>* const library = [] {
    LibrarySettings settings;
    settings.music_directory = music_root();
    settings.database_file = join_path(base_directory(), u"TessavinServer-library.db");
    settings.retired_file = join_path(base_directory(), u"TessavinServer-library.dat");
    settings.reader = read_library_track;
    return new std::shared_ptr<Library>(make_library(settings));
  }();
  return *library;
}
