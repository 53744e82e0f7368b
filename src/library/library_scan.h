#pragma once
// One walk of the music directory against the index: each folder listed as
// the tree lists it, each audio file's stamp compared with what the index
// keeps of it, and only new or changed files read again. What changed goes
// into the database in transactions of bounded size, so that readers see
// the walk's progress and a walk cut short keeps what it had read.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "library/library_db.h"
#include "library/watch_plan.h"

// One audio file the walk found, as a reader gets it.
struct TrackSource {
  WideString full_path;  // resolved and of a listed kind
  Utf8String path;       // relative to the music directory, "/" between components
  // The names in the file's folder when it holds disc-image sheets, else
  // nullptr: the file may be an image one of them cuts into tracks.
  std::shared_ptr<const std::vector<WideString>> sheet_folder;
  // The names of the files in the file's folder, sorted, as the walk listed
  // them: the reader finds a sidecar there without looking at the disk.
  std::shared_ptr<const std::vector<WideString>> folder_files;
};

// One track a reader found in a file: the file itself (`number` 0), or
// track `number` (1-99) of a disc image a sheet cuts it into; its facts as a
// compact JSON object without "path".
struct ReadTrack {
  unsigned number = 0;
  Utf8String facts;    // its JSON object
  Utf8String catalog{};  // its catalog facts (encode_catalog_facts)
};

// Reads one audio file's tracks. False when the file cannot be read.
using TrackReader = bool (*)(const TrackSource& source, std::vector<ReadTrack>& tracks);

enum class ScanPhase { loading, listing, reading, done };

// How far a walk has got, read by other threads while it runs.
struct ScanProgress {
  std::atomic<ScanPhase> phase{ScanPhase::done};
  std::atomic<std::size_t> files{0};    // audio files found so far
  std::atomic<std::size_t> to_read{0};  // of them, new or changed
  std::atomic<std::size_t> read{0};     // of those, read so far
};

// How many files a transaction of the walk holds at most, and how long it
// stays open at most before readers get to see it.
inline constexpr std::size_t kScanBatchFiles = 256;
inline constexpr std::uint64_t kScanBatchMs = 1000;

// Brings the index in `db` up to date with the audio files under `root`:
// a file whose path, stamp and sidecars (the sheets and lyric files of its
// folder) are unchanged keeps its tracks without being opened; every other
// file is handed to `reader`; files and folders gone are dropped. Folders that cannot be listed and
// files that cannot be read never stop the walk, and a directory link back to a folder on the way
// down is not entered again. `readers` threads read the files (one: this thread alone). False when
// the database failed: the transaction in progress is rolled back, what was committed before stays.
bool refresh_library(const WideString& root, LibraryDb* db, TrackReader reader,
                     ScanProgress& progress, unsigned readers = 1);

// The same for what a watcher's events call for: the planned folders (each
// without its subfolders) and trees walked as a walk from the root would
// walk them, and nothing else looked at; everything when the plan says so.
bool refresh_folders(const WideString& root, LibraryDb* db, TrackReader reader,
                     ScanProgress& progress, const WatchPlan& plan, unsigned readers = 1);

// The tracks the index lists for a file the reader gave `tracks` for (or
// none, when it could not be read): each with its path, key and object.
std::vector<IndexedTrack> indexed_tracks(const Utf8String& path,
                                         const std::vector<ReadTrack>& tracks, bool read);
