#pragma once
// Inside the SQLite adapter only: the connection record and the small
// helpers its two files share. The index's tables are kept by
// sqlite_library_db.cpp, the albums, artists and search tables made from
// them by sqlite_catalog.cpp.
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "library/library_db.h"
#include "library/search_pack.h"

// What a write transaction changed in the catalog: the albums, artists and
// genres to sum up again before it commits, with the names last given to
// artists and genres that may be new, and the tracks' search texts to put
// into their packs.
struct CatalogPending {
  std::set<std::int64_t> albums;
  std::map<std::int64_t, Utf8String> artists;
  std::map<std::int64_t, Utf8String> genres;
  PackChanges searches;
};

struct LibraryDb {
  sqlite3* db = nullptr;
  // Prepared once per connection.
  sqlite3_stmt* files_in = nullptr;
  sqlite3_stmt* put_file = nullptr;
  sqlite3_stmt* file_tracks = nullptr;
  sqlite3_stmt* drop_tracks = nullptr;
  sqlite3_stmt* put_track = nullptr;
  sqlite3_stmt* forget_removed = nullptr;
  sqlite3_stmt* note_removed = nullptr;
  sqlite3_stmt* drop_file = nullptr;
  // The transaction in progress: the generation its changes carry, and
  // whether any listed track changed.
  std::uint64_t pending = 0;
  bool dirty = false;
  std::int64_t files_delta = 0;   // files added less files removed
  std::int64_t tracks_delta = 0;  // the same for listed tracks
  std::int64_t bytes_delta = 0;   // and for the bytes of their objects
  // Within one read: the key a page of the whole list starts at, by offset.
  bool start_known = false;
  std::uint64_t start_offset = 0;
  Utf8String start_key;
  bool start_found = false;
  // The catalog's side of the transaction in progress (sqlite_catalog.cpp).
  CatalogPending catalog;
};

namespace sqlite_db {

inline bool exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

inline bool prepare(sqlite3* db, const char* sql, sqlite3_stmt*& statement) {
  return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) ==
         SQLITE_OK;
}

inline void bind_text(sqlite3_stmt* s, int at, const Utf8String& text) {
  sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

inline void bind_blob(sqlite3_stmt* s, int at, const Utf8String& bytes) {
  sqlite3_bind_blob(s, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

inline Utf8String column_text(sqlite3_stmt* s, int at) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
  return text ? Utf8String(text, static_cast<std::size_t>(sqlite3_column_bytes(s, at)))
              : Utf8String();
}

inline Utf8String column_blob(sqlite3_stmt* s, int at) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, at));
  return Utf8String(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(s, at)));
}

// Steps `s` to its end, handing each row's first column to `sink`; false
// when the sink stops or the statement fails.
inline bool stream_first_column(sqlite3_stmt* s, PieceSink sink, void* context) {
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const void* data = sqlite3_column_blob(s, 0);
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
    if (!sink(context, static_cast<const char*>(data), length)) return false;
  }
  return rc == SQLITE_DONE;
}

// Runs a statement that returns no rows, and makes it ready for the next use.
inline bool run(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE;
}

// A statement prepared for one use, finalized when it goes.
struct Once {
  sqlite3_stmt* s = nullptr;
  Once(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  Once(Once&& other) noexcept : s(other.s) { other.s = nullptr; }
  ~Once() { sqlite3_finalize(s); }
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  Once& operator=(Once&&) = delete;
};

}  // namespace sqlite_db

// The catalog's tables, for the layout in sqlite_library_db.cpp.
extern const char kCatalogTables[];

// A track leaves or joins the catalog within the write transaction; its
// album, artists and genres are summed up again at catalog_settle.
// `added` is when the track was first indexed, kept across changes.
bool catalog_drop(LibraryDb* db, const Utf8String& key, std::int64_t& added);
bool catalog_put(LibraryDb* db, const Utf8String& file, const IndexedTrack& track,
                 std::int64_t added);
bool catalog_settle(LibraryDb* db);

// The catalog's reads, for the seam's table.
bool catalog_albums(LibraryDb* db, const AlbumFilter& filter, std::uint64_t& total,
                    std::vector<AlbumRow>& rows);
bool catalog_album(LibraryDb* db, std::int64_t id, AlbumRow& row, bool& found);
bool catalog_album_tracks(LibraryDb* db, std::int64_t id, PieceSink sink, void* context);
bool catalog_artists(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                     std::vector<ArtistRow>& rows);
bool catalog_artist(LibraryDb* db, std::int64_t id, ArtistRow& row, bool& found);
bool catalog_genres(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                    std::vector<TallyRow>& rows);
bool catalog_years(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                   std::vector<TallyRow>& rows);
bool catalog_search_artists(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                            std::uint64_t& total, std::vector<ArtistRow>& rows);
bool catalog_search_albums(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                           std::uint64_t& total, std::vector<AlbumRow>& rows);
bool catalog_search_tracks(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                           std::uint64_t& total, PieceSink sink, void* context);
