#pragma once
// The seam between the library and the database that keeps its index: what
// is kept of each audio file (to tell whether it changed) and of each track
// (its JSON object, where it stands in the tree, the generation that last
// changed it), and the paths of tracks removed, for the change feed. The
// SQLite adapter (sqlite_library_db.cpp) fills it in; tests wrap its table
// to fail one operation.
#include <cstdint>
#include <vector>

#include "library/catalog_rows.h"
#include "service/platform.h"
#include "text/strings.h"

// What the index keeps of one audio file.
struct IndexedFile {
  Utf8String path;  // relative to the music directory, "/" between components
  FileStamp stamp;  // the file's when it was read
  // False when the stamp could not be taken or moved while the file was
  // read: the file is read again on the next walk whatever it looks like.
  bool stamp_valid = false;
  // A fingerprint of the disc-image sheets and the lyric files of the
  // file's folder; 0 for a folder without any. A change there means the
  // file is read again.
  std::uint64_t sidecars = 0;
};

// One listed track: a file, or one track of a disc image.
struct IndexedTrack {
  Utf8String path;    // the track's path, as the routes take it
  Utf8String key;     // where it stands in the tree (tree_order_key)
  Utf8String object;  // its JSON object, "path" first
  // What the albums, artists and search know of it (encode_catalog_facts).
  Utf8String catalog;
};

// Where the index stands, as one reader sees it.
struct IndexCounts {
  std::uint64_t generation = 0;  // bumped by every change of the listed tracks
  // The oldest generation the change feed can start from: removals older
  // than it are forgotten.
  std::uint64_t horizon = 0;
  std::uint64_t tracks = 0;
  std::uint64_t files = 0;  // audio files indexed (an image is one, with several tracks)
  std::uint64_t bytes = 0;  // of all the tracks' objects
};

// Which tracks a reader wants: those changed after `after` (0: all), in
// tree order, skipping `offset` and at most `limit` of them.
struct TrackWindow {
  std::uint64_t after = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = UINT64_MAX;
};

struct LibraryDb;

// Receives one piece of an answer; false stops the reading.
using PieceSink = bool (*)(void* context, const char* data, std::size_t length);

struct LibraryDbOps {
  // Opens the database in `file`, making it when there is none. A file that
  // is damaged, not a database, or of another layout is moved aside (to the
  // same name with ".damaged") and made anew: the index is a cache of what
  // the files say. One an earlier build made is deleted and made anew.
  // `reader` names the build that reads the files: an index read by another
  // forgets its stamps, so every file is read again. nullptr when no
  // database can be made there.
  LibraryDb* (*open)(const WideString& file, const Utf8String& reader);
  // The same for a reader of a database another connection has opened:
  // never makes, moves or changes anything.
  LibraryDb* (*open_reader)(const WideString& file);
  void (*close)(LibraryDb* db);

  // The scan's side; one writer at a time. A failed call leaves the
  // transaction to be rolled back.
  bool (*files_in)(LibraryDb* db, const Utf8String& folder, std::vector<IndexedFile>& files);
  // Every folder that holds an indexed file ("" for the music folder itself).
  bool (*folders)(LibraryDb* db, std::vector<Utf8String>& folders);
  bool (*begin)(LibraryDb* db);
  // Keeps `file` with its tracks in place of whatever it had; tracks whose
  // object is unchanged keep their generation.
  bool (*put)(LibraryDb* db, const IndexedFile& file, const std::vector<IndexedTrack>& tracks);
  bool (*remove)(LibraryDb* db, const Utf8String& path);
  // Ends the transaction; the generation moves on when any track changed.
  bool (*commit)(LibraryDb* db);
  void (*rollback)(LibraryDb* db);

  // The readers' side: one consistent view from read_begin to read_end,
  // whatever the writer commits meanwhile.
  bool (*read_begin)(LibraryDb* db, IndexCounts& counts);
  void (*read_end)(LibraryDb* db);
  // How many tracks and bytes of objects the window holds.
  bool (*measure)(LibraryDb* db, const TrackWindow& window, std::uint64_t& count,
                  std::uint64_t& bytes);
  // The window's objects, one call of `sink` each, in tree order.
  bool (*tracks)(LibraryDb* db, const TrackWindow& window, PieceSink sink, void* context);
  // The paths of tracks removed after generation `after` and not listed since.
  bool (*removed)(LibraryDb* db, std::uint64_t after, std::vector<Utf8String>& paths);

  // The catalog, within the same read. Each list says its total and gives
  // the rows of its window.
  bool (*albums)(LibraryDb* db, const AlbumFilter& filter, std::uint64_t& total,
                 std::vector<AlbumRow>& rows);
  // One album, or none (`found` false) for an id that is not one.
  bool (*album)(LibraryDb* db, std::int64_t id, AlbumRow& row, bool& found);
  // The album's tracks' objects in disc and track order, one call of `sink` each.
  bool (*album_tracks)(LibraryDb* db, std::int64_t id, PieceSink sink, void* context);
  // Artists by index letter ('A' to 'Z', then '#'), in their sort order.
  bool (*artists)(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                  std::vector<ArtistRow>& rows);
  bool (*artist)(LibraryDb* db, std::int64_t id, ArtistRow& row, bool& found);
  // Genres by name; years, latest first (albums without a year last).
  bool (*genres)(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                 std::vector<TallyRow>& rows);
  bool (*years)(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                std::vector<TallyRow>& rows);
  // What matches the terms (search_rank), best first, each list on its own:
  // artists, albums, and the tracks' objects.
  bool (*search_artists)(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                         std::uint64_t& total, std::vector<ArtistRow>& rows);
  bool (*search_albums)(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                        std::uint64_t& total, std::vector<AlbumRow>& rows);
  bool (*search_tracks)(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                        std::uint64_t& total, PieceSink sink, void* context);
};

// The database in force: SQLite's unless a test installed another.
const LibraryDbOps& library_db_ops();
// SQLite's own table, defined by the adapter.
const LibraryDbOps& sqlite_library_db_ops();
// Installs `ops` (nullptr: SQLite's again). Tests only.
void set_library_db_ops(const LibraryDbOps* ops);
