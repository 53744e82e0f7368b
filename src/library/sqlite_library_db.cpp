// The library's database on SQLite: the one file that sees its header.
//
// One file in WAL mode: the scan writes through one connection, in
// transactions of bounded size, and each reader has a connection of its own
// that reads a consistent snapshot while the scan goes on. The index is a
// cache of what the files say, so nothing here is worth a full sync: a crash
// may lose the last transactions, never the database's consistency.
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <map>
#include <new>

#include "library/library_db.h"
#include "library/sqlite_db.h"
#include "service/platform.h"
#include "text/utf.h"

using namespace sqlite_db;

namespace {

// The layout of the tables; another number is another layout, and the file
// is made anew rather than converted.
constexpr int kSchema = 4;
// What all connections' caches may take together before SQLite reuses
// their pages rather than allocating more.
constexpr std::int64_t kSoftHeapLimit = 4 << 20;
// Tells this service's database from any other SQLite file ("TsvL").
constexpr int kApplicationId = 0x5473764c;
// Removals kept for the change feed; past this, the oldest half is forgotten
// and the horizon moves up to it.
constexpr std::int64_t kRemovedKept = 50000;

constexpr char kCreate[] =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE files(path TEXT PRIMARY KEY, folder TEXT NOT NULL, size INTEGER NOT NULL,"
    " modified INTEGER NOT NULL, valid INTEGER NOT NULL, sidecars INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX files_folder ON files(folder);"
    "CREATE TABLE tracks(key BLOB PRIMARY KEY, file TEXT NOT NULL, path TEXT NOT NULL,"
    " object BLOB NOT NULL, generation INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX tracks_file ON tracks(file);"
    // The keys alone, in order: a page far down the list is found by
    // skipping these small entries, not whole rows.
    "CREATE INDEX tracks_order ON tracks(key);"
    "CREATE INDEX tracks_generation ON tracks(generation);"
    "CREATE TABLE removed(path TEXT PRIMARY KEY, generation INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX removed_generation ON removed(generation);";

bool meta_number(sqlite3* db, const char* name, std::uint64_t& value) {
  Once q(db, "SELECT value FROM meta WHERE name = ?1");
  if (!q.s) return false;
  sqlite3_bind_text(q.s, 1, name, -1, SQLITE_STATIC);
  if (sqlite3_step(q.s) != SQLITE_ROW) return false;
  value = static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 0));
  return true;
}

bool set_meta(sqlite3* db, const char* name, std::int64_t number, const char* text) {
  Once q(db, "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)");
  if (!q.s) return false;
  sqlite3_bind_text(q.s, 1, name, -1, SQLITE_STATIC);
  if (text) {
    sqlite3_bind_text(q.s, 2, text, -1, SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_int64(q.s, 2, number);
  }
  return sqlite3_step(q.s) == SQLITE_DONE;
}

Utf8String meta_text(sqlite3* db, const char* name) {
  Once q(db, "SELECT value FROM meta WHERE name = ?1");
  if (!q.s) return {};
  sqlite3_bind_text(q.s, 1, name, -1, SQLITE_STATIC);
  return sqlite3_step(q.s) == SQLITE_ROW ? column_text(q.s, 0) : Utf8String();
}

void close_db(LibraryDb* db) {
  if (db == nullptr) return;
  for (sqlite3_stmt* s : {db->files_in, db->put_file, db->file_tracks, db->drop_tracks,
                          db->put_track, db->forget_removed, db->note_removed, db->drop_file}) {
    sqlite3_finalize(s);
  }
  sqlite3_close_v2(db->db);
  delete db;
}

// The connection's settings: WAL, so that readers never wait for the scan,
// a wait for a lock rather than "database is locked", and a sync at
// checkpoints only.
bool configure(sqlite3* db) {
  sqlite3_busy_timeout(db, 5000);
  return exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
}

// Each connection is used by one thread at a time (the walk's by the
// library's thread, a reader's by the call that took it from the pool), so
// SQLite need not lock it on every call.
sqlite3* open_file(const WideString& file, int flags) {
  static const bool limited = [] {
    sqlite3_soft_heap_limit64(kSoftHeapLimit);
    return true;
  }();
  (void)limited;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(utf16_to_utf8(file).c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

// A new database's first generation: the time it was made, in milliseconds,
// so that a generation a page kept from a database since moved aside is
// older than anything the new one knows, and answered in full.
std::int64_t first_generation() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

enum class Layout { ours, older, empty, foreign, unknown };

// Whether SQLite's last error on `db` says the file itself is bad (not a
// database, or damaged), rather than that it could not be read just now
// (locked, a full disk, an I/O error): only a bad file is moved aside.
bool file_is_bad(sqlite3* db) {
  const int code = sqlite3_errcode(db) & 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

Layout layout_of(sqlite3* db) {
  Once version(db, "PRAGMA user_version");
  Once application(db, "PRAGMA application_id");
  Once tables(db, "SELECT count(*) FROM sqlite_schema");
  if (!version.s || !application.s || !tables.s || sqlite3_step(version.s) != SQLITE_ROW ||
      sqlite3_step(application.s) != SQLITE_ROW || sqlite3_step(tables.s) != SQLITE_ROW) {
    return file_is_bad(db) ? Layout::foreign : Layout::unknown;
  }
  if (sqlite3_column_int(tables.s, 0) == 0) return Layout::empty;
  if (sqlite3_column_int(application.s, 0) != kApplicationId) return Layout::foreign;
  const int version_found = sqlite3_column_int(version.s, 0);
  return version_found == kSchema  ? Layout::ours
         : version_found < kSchema ? Layout::older
                                   : Layout::foreign;
}

bool make_tables(sqlite3* db, const Utf8String& reader) {
  const std::int64_t first = first_generation();
  const Utf8String pragmas = "PRAGMA user_version=" + std::to_string(kSchema) +
                             "; PRAGMA application_id=" + std::to_string(kApplicationId) + ";";
  if (!exec(db, "BEGIN IMMEDIATE")) return false;
  const bool made = exec(db, kCreate) && exec(db, kCatalogTables) && exec(db, pragmas.c_str()) &&
                    set_meta(db, "generation", first, nullptr) &&
                    set_meta(db, "horizon", first, nullptr) && set_meta(db, "files", 0, nullptr) &&
                    set_meta(db, "tracks", 0, nullptr) && set_meta(db, "bytes", 0, nullptr) &&
                    set_meta(db, "reader", 0, reader.c_str()) && exec(db, "COMMIT");
  if (!made) exec(db, "ROLLBACK");
  return made;
}

enum class Opened { ours, older, not_ours, failed };

// Opens `file` as this service's index, ready for the walk: `older` when it
// is an index an earlier build made, `not_ours` when the file is something
// else or damaged, `failed` when it could not be looked at just now (it is
// then left as it is, for the next try).
Opened open_ours(const WideString& file, const Utf8String& reader, sqlite3*& out) {
  out = nullptr;
  sqlite3* db = open_file(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (db == nullptr) return Opened::failed;
  // The layout is looked at before anything is set: a file that is not an
  // index is moved aside as it was found.
  sqlite3_busy_timeout(db, 5000);
  const Layout layout = layout_of(db);
  // Larger pages than the default for a new file (before WAL, which fixes
  // the size): a whole answer reads every page of the tracks, one read each.
  if (layout == Layout::empty) exec(db, "PRAGMA page_size=16384");
  Opened result = layout == Layout::foreign   ? Opened::not_ours
                  : layout == Layout::older   ? Opened::older
                  : layout == Layout::unknown ? Opened::failed
                                              : Opened::ours;
  if (result == Opened::ours && !configure(db)) result = Opened::failed;
  if (result == Opened::ours && layout == Layout::empty && !make_tables(db, reader)) {
    result = Opened::failed;
  }
  if (result == Opened::ours && layout == Layout::ours && meta_text(db, "reader") != reader) {
    // Another build may read the files differently: each is read again,
    // and the tracks that come out the same keep their generation.
    const bool marked = exec(db, "BEGIN IMMEDIATE") && exec(db, "UPDATE files SET valid = 0") &&
                        set_meta(db, "reader", 0, reader.c_str()) && exec(db, "COMMIT");
    if (!marked) {
      exec(db, "ROLLBACK");
      result = file_is_bad(db) ? Opened::not_ours : Opened::failed;
    }
  }
  // A database whose pages are damaged may still open and answer the first
  // queries: its own check of the tables' structure tells.
  if (result == Opened::ours) {
    Once check(db, "PRAGMA quick_check(1)");
    const int rc = check.s ? sqlite3_step(check.s) : SQLITE_ERROR;
    if (rc == SQLITE_ROW && column_text(check.s, 0) != "ok") {
      result = Opened::not_ours;
    } else if (rc != SQLITE_ROW) {
      result = file_is_bad(db) ? Opened::not_ours : Opened::failed;
    }
  }
  if (result != Opened::ours) {
    sqlite3_close_v2(db);
    return result;
  }
  out = db;
  return result;
}

// Puts a file that is not a usable index out of the way, with its journal
// and shared-memory files, keeping the last one for a look. An index an
// earlier build made is only a cache of the files, of no use to look at,
// and often hundreds of megabytes: it is deleted.
void move_aside(const WideString& file, bool keep) {
  const PlatformOps& os = platform();
  os.delete_file(file + u"-wal");
  os.delete_file(file + u"-shm");
  if (!keep || !os.move_replace(file, file + u".damaged")) os.delete_file(file);
}

bool prepare_writer(LibraryDb* db) {
  sqlite3* d = db->db;
  return prepare(d, "SELECT path, size, modified, valid, sidecars FROM files WHERE folder = ?1",
                 db->files_in) &&
         prepare(d,
                 "INSERT OR REPLACE INTO files(path, folder, size, modified, valid, sidecars)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                 db->put_file) &&
         prepare(d,
                 "SELECT t.key, t.path, t.object, s.facts FROM tracks t"
                 " LEFT JOIN songs s ON s.key = t.key WHERE t.file = ?1 ORDER BY t.key",
                 db->file_tracks) &&
         prepare(d, "DELETE FROM tracks WHERE file = ?1", db->drop_tracks) &&
         prepare(d,
                 "INSERT OR REPLACE INTO tracks(key, file, path, object, generation)"
                 " VALUES(?1, ?2, ?3, ?4, ?5)",
                 db->put_track) &&
         prepare(d, "DELETE FROM removed WHERE path = ?1", db->forget_removed) &&
         prepare(d, "INSERT OR REPLACE INTO removed(path, generation) VALUES(?1, ?2)",
                 db->note_removed) &&
         prepare(d, "DELETE FROM files WHERE path = ?1", db->drop_file);
}

LibraryDb* open_writer(const WideString& file, const Utf8String& reader) {
  sqlite3* d = nullptr;
  const Opened opened = open_ours(file, reader, d);
  if (opened == Opened::not_ours || opened == Opened::older) {
    move_aside(file, opened == Opened::not_ours);
    open_ours(file, reader, d);
  }
  if (d == nullptr) return nullptr;
  auto* db = new (std::nothrow) LibraryDb;
  if (db == nullptr) {
    sqlite3_close_v2(d);
    return nullptr;
  }
  db->db = d;
  if (!prepare_writer(db)) {
    close_db(db);
    return nullptr;
  }
  return db;
}

LibraryDb* open_reader(const WideString& file) {
  sqlite3* d = open_file(file, SQLITE_OPEN_READWRITE);
  if (d == nullptr) return nullptr;
  sqlite3_busy_timeout(d, 5000);
  auto* db = new (std::nothrow) LibraryDb;
  if (db == nullptr) {
    sqlite3_close_v2(d);
    return nullptr;
  }
  db->db = d;
  return db;
}

Utf8String folder_of(const Utf8String& path) {
  const auto slash = path.rfind('/');
  return slash == Utf8String::npos ? Utf8String() : path.substr(0, slash);
}

bool files_in(LibraryDb* db, const Utf8String& folder, std::vector<IndexedFile>& files) {
  files.clear();
  sqlite3_stmt* s = db->files_in;
  bind_text(s, 1, folder);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    IndexedFile file;
    file.path = column_text(s, 0);
    file.stamp.size = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1));
    file.stamp.modified = sqlite3_column_int64(s, 2);
    file.stamp_valid = sqlite3_column_int(s, 3) != 0;
    file.sidecars = static_cast<std::uint64_t>(sqlite3_column_int64(s, 4));
    files.push_back(std::move(file));
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE;
}

bool folders(LibraryDb* db, std::vector<Utf8String>& out) {
  out.clear();
  Once q(db->db, "SELECT DISTINCT folder FROM files");
  if (!q.s) return false;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) out.push_back(column_text(q.s, 0));
  return rc == SQLITE_DONE;
}

void rollback(LibraryDb* db) {
  exec(db->db, "ROLLBACK");
  db->catalog = CatalogPending{};
  db->dirty = false;
  db->files_delta = 0;
  db->tracks_delta = 0;
  db->bytes_delta = 0;
}

bool begin(LibraryDb* db) {
  std::uint64_t generation = 0;
  if (!exec(db->db, "BEGIN IMMEDIATE")) return false;
  if (!meta_number(db->db, "generation", generation)) {
    exec(db->db, "ROLLBACK");
    return false;
  }
  db->pending = generation + 1;
  db->catalog = CatalogPending{};
  db->dirty = false;
  db->files_delta = 0;
  db->tracks_delta = 0;
  db->bytes_delta = 0;
  return true;
}

// The rows `file` has now.
struct Row {
  Utf8String key;
  Utf8String path;
  Utf8String object;
  Utf8String catalog;

  bool same_as(const IndexedTrack& t) const {
    return t.key == key && t.path == path && t.object == object && t.catalog == catalog;
  }
};

bool rows_of(LibraryDb* db, const Utf8String& file, std::vector<Row>& rows) {
  sqlite3_stmt* s = db->file_tracks;
  bind_text(s, 1, file);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    Row row;
    row.key = column_blob(s, 0);
    row.path = column_text(s, 1);
    row.object = column_text(s, 2);
    row.catalog = column_blob(s, 3);
    rows.push_back(std::move(row));
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE;
}

bool note_removed(LibraryDb* db, const Utf8String& path) {
  bind_text(db->note_removed, 1, path);
  sqlite3_bind_int64(db->note_removed, 2, static_cast<std::int64_t>(db->pending));
  return run(db->note_removed);
}

bool drop_row(LibraryDb* db, const Utf8String& key) {
  Once q(db->db, "DELETE FROM tracks WHERE key = ?1");
  if (!q.s) return false;
  bind_blob(q.s, 1, key);
  return sqlite3_step(q.s) == SQLITE_DONE;
}

bool put(LibraryDb* db, const IndexedFile& file, const std::vector<IndexedTrack>& tracks) {
  sqlite3_stmt* f = db->put_file;
  const Utf8String folder = folder_of(file.path);
  bind_text(f, 1, file.path);
  bind_text(f, 2, folder);
  sqlite3_bind_int64(f, 3, static_cast<std::int64_t>(file.stamp.size));
  sqlite3_bind_int64(f, 4, file.stamp.modified);
  sqlite3_bind_int(f, 5, file.stamp_valid ? 1 : 0);
  sqlite3_bind_int64(f, 6, static_cast<std::int64_t>(file.sidecars));
  if (!run(f)) return false;
  std::vector<Row> old;
  if (!rows_of(db, file.path, old)) return false;
  // Every indexed file lists one track at least: none means a new file.
  if (old.empty()) ++db->files_delta;
  // A row that stays as it was keeps its generation; the rest go, and
  // their paths are removals unless a new track has the same path.
  // When a track was first indexed outlives its changes.
  std::map<Utf8String, std::int64_t> added;
  for (const Row& row : old) {
    bool kept = false;
    bool path_stays = false;
    for (const IndexedTrack& t : tracks) {
      kept = kept || row.same_as(t);
      path_stays = path_stays || t.path == row.path;
    }
    if (kept) continue;
    if (!catalog_drop(db, row.key, added[row.path]) || !drop_row(db, row.key) ||
        (!path_stays && !note_removed(db, row.path))) {
      return false;
    }
    --db->tracks_delta;
    db->bytes_delta -= static_cast<std::int64_t>(row.object.size());
    db->dirty = true;
  }
  for (const IndexedTrack& t : tracks) {
    bool unchanged = false;
    for (const Row& row : old) unchanged = unchanged || row.same_as(t);
    if (unchanged) continue;
    sqlite3_stmt* s = db->put_track;
    bind_blob(s, 1, t.key);
    bind_text(s, 2, file.path);
    bind_text(s, 3, t.path);
    // A blob, whose length the answers sum without reading it.
    bind_blob(s, 4, t.object);
    sqlite3_bind_int64(s, 5, static_cast<std::int64_t>(db->pending));
    if (!run(s)) return false;
    bind_text(db->forget_removed, 1, t.path);
    if (!run(db->forget_removed)) return false;
    const auto was = added.find(t.path);
    if (!catalog_put(db, file.path, t, was == added.end() ? 0 : was->second)) return false;
    ++db->tracks_delta;
    db->bytes_delta += static_cast<std::int64_t>(t.object.size());
    db->dirty = true;
  }
  return true;
}

bool remove(LibraryDb* db, const Utf8String& path) {
  std::vector<Row> old;
  if (!rows_of(db, path, old)) return false;
  for (const Row& row : old) {
    std::int64_t added = 0;
    if (!catalog_drop(db, row.key, added) || !note_removed(db, row.path)) return false;
    db->bytes_delta -= static_cast<std::int64_t>(row.object.size());
  }
  db->tracks_delta -= static_cast<std::int64_t>(old.size());
  bind_text(db->drop_tracks, 1, path);
  if (!run(db->drop_tracks)) return false;
  bind_text(db->drop_file, 1, path);
  if (!run(db->drop_file)) return false;
  if (sqlite3_changes(db->db) > 0) --db->files_delta;
  db->dirty = true;
  return true;
}

// Forgets the oldest half of the removals once there are too many, and
// moves the horizon past them.
bool prune_removed(sqlite3* db) {
  Once count(db, "SELECT count(*) FROM removed");
  if (!count.s || sqlite3_step(count.s) != SQLITE_ROW) return false;
  if (sqlite3_column_int64(count.s, 0) <= kRemovedKept) return true;
  Once middle(db, "SELECT generation FROM removed ORDER BY generation LIMIT 1 OFFSET ?1");
  if (!middle.s) return false;
  sqlite3_bind_int64(middle.s, 1, kRemovedKept / 2);
  if (sqlite3_step(middle.s) != SQLITE_ROW) return false;
  const std::int64_t horizon = sqlite3_column_int64(middle.s, 0);
  Once drop(db, "DELETE FROM removed WHERE generation <= ?1");
  if (!drop.s) return false;
  sqlite3_bind_int64(drop.s, 1, horizon);
  return sqlite3_step(drop.s) == SQLITE_DONE && set_meta(db, "horizon", horizon, nullptr);
}

bool commit(LibraryDb* db) {
  const auto add = [db](const char* name, std::int64_t delta) {
    std::uint64_t value = 0;
    return delta == 0 ||
           (meta_number(db->db, name, value) &&
            set_meta(db->db, name, static_cast<std::int64_t>(value) + delta, nullptr));
  };
  if (!add("files", db->files_delta) || !add("tracks", db->tracks_delta) ||
      !add("bytes", db->bytes_delta)) {
    rollback(db);
    return false;
  }
  if (!catalog_settle(db)) {
    rollback(db);
    return false;
  }
  if (db->dirty &&
      (!set_meta(db->db, "generation", static_cast<std::int64_t>(db->pending), nullptr) ||
       !prune_removed(db->db))) {
    rollback(db);
    return false;
  }
  // A commit that fails (a full disk) leaves the transaction open: it is
  // rolled back here, so that the connection starts clean next time.
  const bool committed = exec(db->db, "COMMIT");
  if (!committed) exec(db->db, "ROLLBACK");
  db->dirty = false;
  db->files_delta = 0;
  db->tracks_delta = 0;
  db->bytes_delta = 0;
  return committed;
}

bool read_begin(LibraryDb* db, IndexCounts& counts) {
  db->start_known = false;
  if (!exec(db->db, "BEGIN")) return false;
  const bool ok = meta_number(db->db, "generation", counts.generation) &&
                  meta_number(db->db, "horizon", counts.horizon) &&
                  meta_number(db->db, "files", counts.files) &&
                  meta_number(db->db, "tracks", counts.tracks) &&
                  meta_number(db->db, "bytes", counts.bytes);
  if (!ok) exec(db->db, "ROLLBACK");
  return ok;
}

void read_end(LibraryDb* db) { exec(db->db, "ROLLBACK"); }

// Where a page of the whole list that skips `offset` tracks starts: found
// once per read, by skipping the narrow index's entries.
bool page_start(LibraryDb* db, std::uint64_t offset, bool& found, Utf8String& key) {
  if (!db->start_known || db->start_offset != offset) {
    Once q(db->db, "SELECT key FROM tracks INDEXED BY tracks_order ORDER BY key LIMIT 1 OFFSET ?1");
    if (!q.s) return false;
    sqlite3_bind_int64(q.s, 1, static_cast<std::int64_t>(offset > INT64_MAX ? INT64_MAX : offset));
    const int rc = sqlite3_step(q.s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    db->start_found = rc == SQLITE_ROW;
    db->start_key.clear();
    if (db->start_found) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(q.s, 0));
      db->start_key.assign(bytes ? bytes : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(q.s, 0)));
    }
    db->start_offset = offset;
    db->start_known = true;
  }
  found = db->start_found;
  key = db->start_key;
  return true;
}

// The window as a query of `columns`, with its numbers bound; `empty` when
// it holds nothing (a page past the end).
Once window_query(LibraryDb* db, const char* columns, const TrackWindow& window, bool& empty) {
  empty = false;
  const auto clamp = [](std::uint64_t n) {
    return static_cast<std::int64_t>(n > INT64_MAX ? INT64_MAX : n);
  };
  // A page of the whole list starts at its key; a feed's changes are few,
  // and skipped as they come.
  const bool seek = window.after == 0 && window.offset > 0;
  Utf8String start;
  if (seek) {
    bool found = false;
    if (!page_start(db, window.offset, found, start)) return Once(db->db, "");
    empty = !found;
  }
  const Utf8String sql = Utf8String("SELECT ") + columns + " FROM (SELECT object FROM tracks" +
                         (seek           ? " WHERE key >= ?4"
                          : window.after ? " WHERE generation > ?1"
                                         : " WHERE ?1 = ?1") +
                         " ORDER BY key LIMIT ?2 OFFSET ?3)";
  Once q(db->db, sql.c_str());
  if (q.s) {
    sqlite3_bind_int64(q.s, 1, clamp(window.after));
    // SQLite takes a negative limit for none.
    sqlite3_bind_int64(q.s, 2, window.limit == UINT64_MAX ? -1 : clamp(window.limit));
    sqlite3_bind_int64(q.s, 3, seek ? 0 : clamp(window.offset));
    if (seek)
      sqlite3_bind_blob(q.s, 4, start.data(), static_cast<int>(start.size()), SQLITE_TRANSIENT);
  }
  return q;
}

bool measure(LibraryDb* db, const TrackWindow& window, std::uint64_t& count, std::uint64_t& bytes) {
  bool empty = false;
  Once q = window_query(db, "count(*), total(length(object))", window, empty);
  if (empty) {
    count = bytes = 0;
    return true;
  }
  if (!q.s || sqlite3_step(q.s) != SQLITE_ROW) return false;
  count = static_cast<std::uint64_t>(sqlite3_column_int64(q.s, 0));
  bytes = static_cast<std::uint64_t>(sqlite3_column_double(q.s, 1));
  return true;
}

bool tracks(LibraryDb* db, const TrackWindow& window, PieceSink sink, void* context) {
  bool empty = false;
  Once q = window_query(db, "object", window, empty);
  if (empty) return true;
  if (!q.s) return false;
  return stream_first_column(q.s, sink, context);
}

bool removed(LibraryDb* db, std::uint64_t after, std::vector<Utf8String>& paths) {
  paths.clear();
  Once q(db->db, "SELECT path FROM removed WHERE generation > ?1 ORDER BY path");
  if (!q.s) return false;
  sqlite3_bind_int64(q.s, 1, static_cast<std::int64_t>(after > INT64_MAX ? INT64_MAX : after));
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) paths.push_back(column_text(q.s, 0));
  return rc == SQLITE_DONE;
}

constexpr LibraryDbOps kSqliteOps = {
    open_writer,
    open_reader,
    close_db,
    files_in,
    folders,
    begin,
    put,
    remove,
    commit,
    rollback,
    read_begin,
    read_end,
    measure,
    tracks,
    removed,
    catalog_albums,
    catalog_album,
    catalog_album_tracks,
    catalog_artists,
    catalog_artist,
    catalog_genres,
    catalog_years,
    catalog_search_artists,
    catalog_search_albums,
    catalog_search_tracks,
};

}  // namespace

const LibraryDbOps& sqlite_library_db_ops() { return kSqliteOps; }
