#include "library/library_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "library/tree_order.h"
#include "library/watch_plan.h"
#include "music/kinds.h"
#include "music/linked_folders.h"
#include "service/paths.h"
#include "sheet/disc_image.h"
#include "sheet/sheet_file.h"
#include "text/json.h"
#include "text/json_check.h"
#include "text/utf.h"

namespace {

// What the files of one folder share, kept once for all of them.
struct FoundFolder {
  WideString full_path;
  Utf8String relative;
  std::shared_ptr<const std::vector<WideString>> sheet_folder;
  std::shared_ptr<const std::vector<WideString>> files;
};

// An audio file the walk found, before its facts are known: kept small, as
// a cold walk holds one for every file of the library until it is read.
struct Found {
  std::shared_ptr<const FoundFolder> folder;
  WideString name;
  FileStamp stamp;
  bool stamp_valid = false;
  std::uint64_t sidecars = 0;

  Utf8String path() const {
    const Utf8String text = utf16_to_utf8(name);
    return folder->relative.empty() ? text : folder->relative + "/" + text;
  }
  TrackSource source() const {
    return {join_path(folder->full_path, name), path(), folder->sheet_folder, folder->files};
  }
};

void mix(std::uint64_t& hash, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ULL;
  }
}

// What the images of a folder with sheets are cut by: every name of the
// folder (a sheet may name an image by its stem) and each sheet's stamp.
// Never 0, which stands for a folder without sheets.
std::uint64_t sheets_fingerprint(const WideString& directory,
                                 const std::vector<WideString>& names) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const WideString& name : names) {
    mix(hash, name.data(), name.size() * sizeof(char16_t));
    mix(hash, "/", 1);
    FileStamp stamp;
    if (is_sheet_name(name) && platform().file_stamp(join_path(directory, name), stamp)) {
      mix(hash, &stamp.size, sizeof stamp.size);
      mix(hash, &stamp.modified, sizeof stamp.modified);
    }
  }
  return hash == 0 ? 1 : hash;
}

using Trail = std::vector<DirectoryIdentity>;

bool by_name(const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; }

// What a walk gathers: the files to read, the indexed files gone, the
// folders it listed.
struct Walk {
  LibraryDb* db;
  ScanProgress& progress;
  std::vector<Found> stale;
  std::vector<Utf8String> gone;
  std::unordered_set<Utf8String> folders;
  std::size_t files = 0;
  bool failed = false;  // the database could not be asked
};

// The tree's walk, audio files only: folders first, then files, each group
// in UTF-16 code unit order. Each folder's files are compared with what the
// index keeps of that folder.
void walk(const WideString& directory, const Utf8String& relative, Trail& trail, Walk& w,
          bool recursive) {
  const PlatformOps& os = platform();
  std::vector<DirectoryEntry> entries;
  os.list_directory(directory, entries);
  // As the tree does: a linked folder that cannot be reached is passed by.
  if (relative.empty()) drop_unreachable_links(directory, entries);
  std::vector<DirectoryEntry> folders;
  std::vector<DirectoryEntry> files;
  std::shared_ptr<std::vector<WideString>> sheet_folder;
  std::uint64_t sheets = 0;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.is_directory && is_sheet_name(entry.name)) {
      sheet_folder = std::make_shared<std::vector<WideString>>();
      for (const DirectoryEntry& each : entries) sheet_folder->push_back(each.name);
      std::sort(sheet_folder->begin(), sheet_folder->end());
      sheets = sheets_fingerprint(directory, *sheet_folder);
      break;
    }
  }
  auto folder_files = std::make_shared<std::vector<WideString>>();
  for (const DirectoryEntry& entry : entries) {
    if (!entry.is_directory && !entry.name.empty()) folder_files->push_back(entry.name);
  }
  std::sort(folder_files->begin(), folder_files->end());
  // What else beside a file changes what it lists: the sheets that may cut
  // it, and the lyric files whose stems say it has lyrics.
  std::uint64_t sidecars = sheets;
  std::uint64_t lyrics = 14695981039346656037ULL;
  bool any_lyrics = false;
  for (const WideString& name : *folder_files) {
    const char* kind = file_kind(name);
    if (kind && std::strcmp(kind, "lyric") == 0) {
      any_lyrics = true;
      mix(lyrics, name.data(), name.size() * sizeof(char16_t));
      mix(lyrics, "/", 1);
    }
  }
  if (any_lyrics) sidecars = (sidecars ^ lyrics) == 0 ? 1 : sidecars ^ lyrics;
  for (DirectoryEntry& entry : entries) {
    if (entry.is_directory) {
      folders.push_back(std::move(entry));
    } else {
      const char* kind = file_kind(entry.name);
      if (kind && std::strcmp(kind, "audio") == 0) files.push_back(std::move(entry));
    }
  }
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  const auto child_path = [&relative](const WideString& name) {
    const Utf8String text = utf16_to_utf8(name);
    return relative.empty() ? text : relative + "/" + text;
  };
  for (const DirectoryEntry& folder : folders) {
    if (!recursive) break;
    const WideString child = join_path(directory, folder.name);
    DirectoryIdentity identity;
    const bool known = os.directory_identity(child, identity);
    if (known && std::find(trail.begin(), trail.end(), identity) != trail.end()) continue;
    if (known) trail.push_back(identity);
    walk(child, child_path(folder.name), trail, w, true);
    if (known) trail.pop_back();
  }

  std::vector<IndexedFile> indexed;
  if (!library_db_ops().files_in(w.db, relative, indexed)) {
    // Without the index's view of this folder, nothing here can be judged.
    w.failed = true;
    return;
  }
  w.folders.insert(relative);
  std::unordered_map<std::string_view, const IndexedFile*> known;
  known.reserve(indexed.size());
  for (const IndexedFile& file : indexed) known.emplace(file.path, &file);
  auto shared = std::make_shared<FoundFolder>();
  shared->full_path = directory;
  shared->relative = relative;
  shared->sheet_folder = sheet_folder;
  shared->files = folder_files;
  for (const DirectoryEntry& file : files) {
    Found item;
    item.folder = shared;
    item.name = file.name;
    item.sidecars = sidecars;
    item.stamp_valid = os.file_stamp(join_path(directory, file.name), item.stamp);
    const Utf8String path = child_path(file.name);
    const auto old = known.find(path);
    const bool unchanged = old != known.end() && item.stamp_valid && old->second->stamp_valid &&
                           old->second->stamp == item.stamp &&
                           old->second->sidecars == item.sidecars;
    if (old != known.end()) known.erase(old);
    if (!unchanged) w.stale.push_back(std::move(item));
    w.progress.files.store(++w.files);
  }
  for (const auto& [path, file] : known) w.gone.push_back(file->path);
}

// Transactions of at most kScanBatchFiles files and kScanBatchMs each.
struct Batch {
  LibraryDb* db;
  bool open = false;
  std::size_t files = 0;
  std::uint64_t since = 0;

  bool step() {
    const LibraryDbOps& ops = library_db_ops();
    if (open && (files >= kScanBatchFiles || platform().monotonic_ms() - since >= kScanBatchMs)) {
      if (!finish()) return false;
    }
    if (!open) {
      if (!ops.begin(db)) return false;
      open = true;
      files = 0;
      since = platform().monotonic_ms();
    }
    ++files;
    return true;
  }
  bool finish() {
    if (!open) return true;
    open = false;
    if (library_db_ops().commit(db)) return true;
    library_db_ops().rollback(db);
    return false;
  }
  void abandon() {
    if (open) library_db_ops().rollback(db);
    open = false;
  }
};

}  // namespace

std::vector<IndexedTrack> indexed_tracks(const Utf8String& path,
                                         const std::vector<ReadTrack>& tracks, bool read) {
  std::vector<IndexedTrack> out;
  const auto add = [&](unsigned number, const Utf8String& facts, const Utf8String& catalog) {
    IndexedTrack track;
    track.catalog = catalog;
    track.path = number == 0 ? path : disc_track_path(path, static_cast<int>(number));
    track.key = tree_order_key(path, number);
    track.object = "{\"path\":\"" + json_escape(track.path) + "\"";
    if (facts.size() > 2) {
      track.object += ',';
      track.object.append(facts, 1, Utf8String::npos);
    } else {
      track.object += '}';
    }
    out.push_back(std::move(track));
  };
  // Only what is what it claims to be gets into an answer: a file, or
  // numbered tracks in rising order, each with an object of facts.
  bool usable = read && !tracks.empty();
  for (std::size_t i = 0; usable && i < tracks.size(); ++i) {
    const ReadTrack& t = tracks[i];
    usable = is_json_object(t.facts) &&
             (tracks.size() == 1 && t.number == 0
                  ? true
                  : t.number >= 1 && t.number <= 99 && (i == 0 || t.number > tracks[i - 1].number));
  }
  if (!usable) {
    add(0, "{}", "");
    return out;
  }
  for (const ReadTrack& t : tracks) add(t.number, t.facts, t.catalog);
  return out;
}

namespace {

// The full path of the folder at `relative` under `root`.
WideString full_folder(const WideString& root, const Utf8String& relative) {
  WideString path = root;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == Utf8String::npos) end = relative.size();
    path = join_path(path, utf8_to_utf16(relative.substr(start, end - start)));
    start = end + 1;
  }
  return path;
}

// The identities of `root` and of each folder on the way down to
// `relative` (itself excluded), as a walk from the root would hold them.
Trail trail_to(const WideString& root, const Utf8String& relative) {
  Trail trail;
  DirectoryIdentity identity;
  if (platform().directory_identity(root, identity)) trail.push_back(identity);
  std::size_t end = relative.find('/');
  while (end != Utf8String::npos) {
    if (platform().directory_identity(full_folder(root, relative.substr(0, end)), identity)) {
      trail.push_back(identity);
    }
    end = relative.find('/', end + 1);
  }
  return trail;
}

// One file's reading, done by any reader thread and written by the walk's.
struct Reading {
  std::vector<ReadTrack> tracks;
  bool read = false;
  bool stamp_valid = false;
  bool ready = false;
};

// The files to read, shared by the reader threads: each takes the next one,
// never more than kReadAhead ahead of what has been written, so that the
// results waiting for the writer stay few.
struct ReadQueue {
  std::vector<Found>& stale;
  TrackReader reader;
  std::vector<Reading> results;
  std::mutex lock{};
  std::condition_variable changed{};
  std::size_t next = 0;     // the next file to take
  std::size_t written = 0;  // files written so far
  std::size_t helpers = 0;  // helper threads still running
  bool stop = false;        // the writer failed: take nothing more
  // Who sleeps, so that a wake-up is sent only to someone waiting: the
  // writer for file `awaited`, helpers for room to read ahead.
  bool writer_waits = false;
  std::size_t awaited = 0;
  std::size_t helpers_wait = 0;
  static constexpr std::size_t kReadAhead = 256;

  // Reads files until none is left; run by each reader thread.
  void work() {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> guard(lock);
        ++helpers_wait;
        changed.wait(guard,
                     [&] { return stop || next >= stale.size() || next < written + kReadAhead; });
        --helpers_wait;
        if (stop || next >= stale.size()) return;
        i = next++;
      }
      Reading result;
      read_one(stale[i], result);
      std::lock_guard<std::mutex> guard(lock);
      results[i] = std::move(result);
      results[i].ready = true;
      if (writer_waits && awaited == i) changed.notify_all();
    }
  }

  void read_one(const Found& file, Reading& result) {
    // Whatever a reader meets in one file (TagLib out of memory on a
    // crafted one, say) makes that file unreadable, never the walk.
    try {
      result.read = reader(file.source(), result.tracks);
    } catch (...) {
      result.read = false;
      result.tracks.clear();
    }
    // A file that changed while it was read may have given either version:
    // it is read again next time.
    FileStamp after;
    result.stamp_valid =
        file.stamp_valid &&
        platform().file_stamp(join_path(file.folder->full_path, file.name), after) &&
        after == file.stamp;
  }
};

void helper_thread(void* raw) {
  auto& queue = *static_cast<ReadQueue*>(raw);
  queue.work();
  std::lock_guard<std::mutex> guard(queue.lock);
  --queue.helpers;
  queue.changed.notify_all();
}

// Reads the new and changed files the walk found into the index and drops
// the ones gone, in transactions of bounded size. `readers` threads read
// (this one and helpers; TagLib reads one file per thread at a time), and
// this one writes each file's result in the walk's order.
bool apply(Walk& w, TrackReader reader, unsigned readers) {
  const LibraryDbOps& ops = library_db_ops();
  ScanProgress& progress = w.progress;
  progress.to_read = w.stale.size();
  progress.phase = ScanPhase::reading;
  Batch batch{w.db};
  bool ok = true;
  for (const Utf8String& path : w.gone) {
    ok = batch.step() && ops.remove(w.db, path);
    if (!ok) break;
  }
  ReadQueue queue{w.stale, reader, std::vector<Reading>(ok ? w.stale.size() : 0)};
  if (!ok) queue.stop = true;
  for (unsigned n = 1; ok && n < readers && queue.stale.size() > 1; ++n) {
    {
      std::lock_guard<std::mutex> guard(queue.lock);
      ++queue.helpers;
    }
    if (!platform().start_thread(helper_thread, &queue)) {
      std::lock_guard<std::mutex> guard(queue.lock);
      --queue.helpers;
      break;
    }
  }
  for (std::size_t i = 0; ok && i < w.stale.size(); ++i) {
    Reading result;
    {
      std::unique_lock<std::mutex> guard(queue.lock);
      // Reads what no helper has taken yet itself, rather than wait idle.
      if (!queue.results[i].ready && queue.next <= i) {
        ++queue.next;
        guard.unlock();
        queue.read_one(w.stale[i], result);
        guard.lock();
      } else {
        queue.writer_waits = true;
        queue.awaited = i;
        queue.changed.wait(guard, [&] { return queue.results[i].ready; });
        queue.writer_waits = false;
        result = std::move(queue.results[i]);
      }
    }
    const Found& file = w.stale[i];
    IndexedFile indexed;
    indexed.path = file.path();
    indexed.stamp = file.stamp;
    indexed.sidecars = file.sidecars;
    indexed.stamp_valid = result.stamp_valid;
    ok = batch.step() &&
         ops.put(w.db, indexed, indexed_tracks(indexed.path, result.tracks, result.read));
    // What was read is in the index now; the walk's copy can go.
    w.stale[i] = Found();
    {
      std::lock_guard<std::mutex> guard(queue.lock);
      queue.written = i + 1;
      if (queue.helpers_wait > 0) queue.changed.notify_all();
    }
    progress.read.fetch_add(1);
  }
  {
    // The helpers end before what they read from goes.
    std::unique_lock<std::mutex> guard(queue.lock);
    queue.stop = true;
    queue.changed.notify_all();
    queue.changed.wait(guard, [&] { return queue.helpers == 0; });
  }
  ok = ok && batch.finish();
  if (!ok) batch.abandon();
  progress.phase = ScanPhase::done;
  return ok;
}

// Marks as gone every indexed file in a folder within `scope` that the walk
// did not list.
bool drop_unlisted(Walk& w, const Utf8String& scope) {
  const LibraryDbOps& ops = library_db_ops();
  std::vector<Utf8String> indexed_folders;
  if (!ops.folders(w.db, indexed_folders)) return false;
  for (const Utf8String& folder : indexed_folders) {
    if (w.folders.count(folder) || !path_within(folder, scope)) continue;
    std::vector<IndexedFile> files;
    if (!ops.files_in(w.db, folder, files)) return false;
    for (IndexedFile& file : files) w.gone.push_back(std::move(file.path));
  }
  return true;
}

void start_progress(ScanProgress& progress) {
  progress.files = 0;
  progress.to_read = 0;
  progress.read = 0;
  progress.phase = ScanPhase::listing;
}

}  // namespace

bool refresh_library(const WideString& root, LibraryDb* db, TrackReader reader,
                     ScanProgress& progress, unsigned readers) {
  start_progress(progress);
  Walk w{db, progress, {}, {}, {}};
  Trail trail = trail_to(root, "");
  walk(root, "", trail, w, true);
  // Folders the index knows and the walk did not list are gone, with
  // everything in them.
  if (w.failed || !drop_unlisted(w, "")) {
    progress.phase = ScanPhase::done;
    return false;
  }
  w.folders.clear();
  return apply(w, reader, readers);
}

bool refresh_folders(const WideString& root, LibraryDb* db, TrackReader reader,
                     ScanProgress& progress, const WatchPlan& plan, unsigned readers) {
  if (plan.everything) return refresh_library(root, db, reader, progress, readers);
  start_progress(progress);
  Walk w{db, progress, {}, {}, {}};
  for (const Utf8String& tree : plan.trees) {
    Trail trail = trail_to(root, tree);
    walk(full_folder(root, tree), tree, trail, w, true);
    if (w.failed || !drop_unlisted(w, tree)) {
      progress.phase = ScanPhase::done;
      return false;
    }
  }
  for (const Utf8String& folder : plan.folders) {
    Trail trail = trail_to(root, folder);
    walk(full_folder(root, folder), folder, trail, w, false);
  }
  if (w.failed) {
    progress.phase = ScanPhase::done;
    return false;
  }
  w.folders.clear();
  return apply(w, reader, readers);
}
