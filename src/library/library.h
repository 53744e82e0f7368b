#pragma once
// The service's library: the index of the music directory in its database,
// kept current on a thread of its own. With a watcher, the thread walks the
// whole tree once at start, then only the folders the system says changed,
// once they have been quiet for a moment, and the whole tree again after
// lost events and on a long interval; calls walk nothing. Without one (or
// when the system cannot watch the folder), every call asks for a walk. A
// call waits a moment for the index to be current; when that takes longer
// (the first build of a large library), the call is answered from what the
// index holds so far and how far the walk has got, and the walk goes on.
#include <memory>

#include "library/folder_watch.h"
#include "library/library_scan.h"

struct LibrarySettings {
  WideString music_directory;
  WideString database_file;
  // A file an earlier build kept its index in, deleted once the database
  // opens; empty for none.
  WideString retired_file;
  TrackReader reader = nullptr;
  // Threads that read files in a walk.
  unsigned readers = 1;
  // How long a call waits for the walk it asked for before it answers with
  // the progress instead.
  unsigned wait_ms = 1000;
  // The watcher; nullptr for none.
  const WatchOps* watch = nullptr;
  // How long a folder's events must be quiet before it is walked (a file
  // still being copied keeps them coming).
  unsigned quiet_ms = 300;
  // The whole tree is walked again this often while the watch covers it
  // (a safety net for events a file system never sends), and this often
  // when it does not.
  std::uint64_t safety_walk_ms = 3600000;
  std::uint64_t fallback_walk_ms = 60000;
};

struct Library;

// A library with nothing opened: the first walk opens the database.
std::shared_ptr<Library> make_library(const LibrarySettings& settings);

// Where the walk a call asked for stands when the call stops waiting.
struct ScanState {
  enum { done, running, failed } state = done;
  ScanPhase phase = ScanPhase::done;  // while running
  std::size_t files = 0;              // found by the walk that runs, or indexed
  std::size_t to_read = 0;            // of the walk that runs, or the last one
  std::size_t read = 0;
  bool full = true;  // that walk is of the whole tree, not of some folders
  // How changes are found: "events" from a watcher of the whole tree,
  // "walks" when the system could not watch it all (periodic walks), "none"
  // when the library has no watcher (every call walks).
  const char* watch = "none";
};

// Asks for a walk, starts the walk thread unless one runs (or, when no
// thread can be started, walks on the calling thread), and waits up to
// `wait_ms` for it.
ScanState await_library(const std::shared_ptr<Library>& library);

// A reader's connection to the database, from a small pool; null when there
// is no database (it could not be opened or made). Given back when it goes.
class LibraryReader {
 public:
  explicit LibraryReader(const std::shared_ptr<Library>& library);
  ~LibraryReader();
  LibraryReader(const LibraryReader&) = delete;
  LibraryReader& operator=(const LibraryReader&) = delete;
  LibraryDb* db() const { return db_; }

 private:
  std::shared_ptr<Library> library_;
  LibraryDb* db_ = nullptr;
  std::uint64_t epoch_ = 0;
};

// Where the library stands, for the status page. Asks for a walk and waits
// for it as a call does, so that the page shows what the disk holds; a walk
// that takes longer shows as running.
struct LibraryStatus {
  bool scanning = false;   // the walk asked for has not finished
  bool failed = false;     // the last walk failed
  std::size_t tracks = 0;  // in the index
  std::size_t files = 0;   // of the walk that runs, or the last one
  std::size_t to_read = 0;
  std::size_t read = 0;
};
LibraryStatus library_status(const std::shared_ptr<Library>& library);

// Blocks until every walk asked for is done. Tests and benchmarks only.
void wait_for_library_scan(Library& library);
// Ends the library's thread (its watch closed) and waits for it. Tests only.
void stop_library(Library& library);
// How many calls wait for a walk now. Tests only.
std::size_t waiting_library_calls(Library& library);

// The service's own library, over the music directory and the database in
// the base directory, made on first use: a service whose library is never
// asked for spends nothing on it.
const std::shared_ptr<Library>& service_library();
