// The catalog's tables on SQLite: albums, artists, genres and the search
// text, kept in step with the tracks by the same write transactions.
//
// A track that changes only marks its album, artists and genres; they are
// summed up again once, just before the transaction commits, so a walk's
// batch of 256 files costs a few albums' worth of queries, not a pass over
// the library.
#include <algorithm>
#include <chrono>

#include "library/catalog_facts.h"
#include "library/sqlite_db.h"
#include "service/platform.h"
#include "text/folding.h"
#include "text/json.h"

using namespace sqlite_db;

// Each search column holds the text made by searchable(), which search_rank reads. `added` holds
// milliseconds since the Unix epoch. songs_album sorts by disc, number and key, the order that
// settle_album and catalog_album_tracks read an album's songs in. `album` is the catalog_id of the
// track's album grouping.
const char kCatalogTables[] =
    "CREATE TABLE songs(id INTEGER PRIMARY KEY, key BLOB NOT NULL UNIQUE, file TEXT NOT NULL,"
    " path TEXT NOT NULL, album INTEGER NOT NULL, disc INTEGER NOT NULL, number INTEGER NOT NULL,"
    " facts BLOB NOT NULL, added INTEGER NOT NULL);"
    "CREATE INDEX songs_album ON songs(album, disc, number, key);"
    // What a track's search looks at, many tracks to a row (search_pack.h).
    "CREATE TABLE search_packs(pack INTEGER PRIMARY KEY, entries BLOB NOT NULL);"
    "CREATE TABLE albums(id INTEGER PRIMARY KEY, name TEXT NOT NULL, album_artist TEXT NOT NULL,"
    " year INTEGER NOT NULL, genres TEXT NOT NULL, tracks INTEGER NOT NULL,"
    " discs INTEGER NOT NULL, duration INTEGER NOT NULL, lossless INTEGER NOT NULL,"
    " cover TEXT NOT NULL, added INTEGER NOT NULL, name_key TEXT NOT NULL,"
    " artist_key TEXT NOT NULL, search BLOB NOT NULL);"
    "CREATE INDEX albums_name ON albums(name_key, id);"
    "CREATE INDEX albums_artist ON albums(artist_key, name_key, id);"
    "CREATE INDEX albums_year ON albums(year, name_key, id);"
    "CREATE INDEX albums_added ON albums(added, id);"
    "CREATE TABLE artists(id INTEGER PRIMARY KEY, name TEXT NOT NULL, letter TEXT NOT NULL,"
    " sort_key TEXT NOT NULL, albums INTEGER NOT NULL, tracks INTEGER NOT NULL,"
    " search BLOB NOT NULL);"
    "CREATE INDEX artists_order ON artists(letter, sort_key, id);"
    // Who is credited on a track, and on an album (its album artist and the
    // artists of its tracks).
    "CREATE TABLE credits(artist INTEGER NOT NULL, song INTEGER NOT NULL,"
    " PRIMARY KEY(artist, song)) WITHOUT ROWID;"
    "CREATE INDEX credits_song ON credits(song);"
    "CREATE TABLE album_credits(artist INTEGER NOT NULL, album INTEGER NOT NULL,"
    " PRIMARY KEY(artist, album)) WITHOUT ROWID;"
    "CREATE INDEX album_credits_album ON album_credits(album);"
    "CREATE TABLE genres(id INTEGER PRIMARY KEY, name TEXT NOT NULL, sort_key TEXT NOT NULL,"
    " albums INTEGER NOT NULL, tracks INTEGER NOT NULL);"
    "CREATE TABLE song_genres(genre INTEGER NOT NULL, song INTEGER NOT NULL,"
    " PRIMARY KEY(genre, song)) WITHOUT ROWID;"
    "CREATE INDEX song_genres_song ON song_genres(song);"
    "CREATE TABLE album_genres(genre INTEGER NOT NULL, album INTEGER NOT NULL,"
    " PRIMARY KEY(genre, album)) WITHOUT ROWID;"
    "CREATE INDEX album_genres_album ON album_genres(album);";

namespace {

// The stamp a track gets when catalog_put is given no earlier one to keep.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// False both when q.s is null and when the step gives a row or an error, so it suits statements
// that write and return nothing.
bool step_done(Once& q) { return q.s && sqlite3_step(q.s) == SQLITE_DONE; }

// Runs `sql` with one integer bound, for each row's first column as an id.
template <typename Each>
bool each_id(sqlite3* db, const char* sql, std::int64_t bound, Each each) {
  // `each` has already run for the rows before a failing step, so a false result can follow marks
  // that were made.
  Once q(db, sql);
  if (!q.s) return false;
  sqlite3_bind_int64(q.s, 1, bound);
  // Starting at SQLITE_ROW only lets the loop run; the result is true just when stepping ended in
  // SQLITE_DONE.
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) each(sqlite3_column_int64(q.s, 0));
  return rc == SQLITE_DONE;
}

// `b` is bound as ?2 even for a statement with only ?1; SQLite answers that binding with
// SQLITE_RANGE, which is not checked, and the step runs as usual.
bool exec_id(sqlite3* db, const char* sql, std::int64_t a, std::int64_t b = 0) {
  Once q(db, sql);
  if (!q.s) return false;
  sqlite3_bind_int64(q.s, 1, a);
  sqlite3_bind_int64(q.s, 2, b);
  return sqlite3_step(q.s) == SQLITE_DONE;
}

// -1 stands for failure so that callers can tell it from a real count of 0; each caller checks for
// a negative result.
std::int64_t count_of(sqlite3* db, const char* sql, std::int64_t id) {
  Once q(db, sql);
  if (!q.s) return -1;
  sqlite3_bind_int64(q.s, 1, id);
  return sqlite3_step(q.s) == SQLITE_ROW ? sqlite3_column_int64(q.s, 0) : -1;
}

// For "Disc 1/01 Intro.flac" this gives "01 Intro". "a.b.c" gives "a.b", and ".hidden" stays
// ".hidden" because a dot at position 0 is not taken as an extension.
Utf8String file_stem(const Utf8String& path) {
  const std::size_t slash = path.rfind('/');
  Utf8String name = slash == Utf8String::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == Utf8String::npos || dot == 0 ? name : name.substr(0, dot);
}

// {"A", "B"} with " / " gives "A / B"; an empty list gives "".
Utf8String joined(const std::vector<Utf8String>& names, const char* between) {
  Utf8String out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? between : "") + names[i];
  return out;
}

// {"Rock", "Pop"} gives ["Rock","Pop"], with each name escaped; an empty list gives [].
Utf8String json_list(const std::vector<Utf8String>& names) {
  Utf8String out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    out += '"' + json_escape(names[i]) + '"';
  }
  return out + "]";
}

// Marks an artist or genre for summing up, keeping a name it was given.
void mark(std::map<std::int64_t, Utf8String>& pending, std::int64_t id, const Utf8String& name) {
  // The first non-empty name stays. After mark(5, ""), mark(5, "Björk") and then mark(5, "Bjork"),
  // id 5 keeps "Björk". An empty name never clears one that was kept.
  Utf8String& kept = pending[id];
  if (kept.empty()) kept = name;
}

// Rebuilds one album row from its songs as they are now. The old credits and genres are marked
// before they are deleted, so any artist or genre that drops out of the album still gets
// recounted. It runs after the songs were written, because every fact is read back from the songs
// table.
bool settle_album(LibraryDb* db, std::int64_t album) {
  sqlite3* d = db->db;
  CatalogPending& pending = db->catalog;
  std::vector<AlbumMember> members;
  std::vector<std::int64_t> added;
  Utf8String first_file;
  {
    Once q(d,
           "SELECT path, facts, added, file FROM songs WHERE album = ?1"
           " ORDER BY disc, number, key");
    if (!q.s) return false;
    sqlite3_bind_int64(q.s, 1, album);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
      AlbumMember member;
      member.path = column_text(q.s, 0);
      decode_catalog_facts(column_blob(q.s, 1), member.facts);
      added.push_back(sqlite3_column_int64(q.s, 2));
      // The first row in disc, number and key order gives the cover file.
      if (members.empty()) first_file = column_text(q.s, 3);
      members.push_back(std::move(member));
    }
    if (rc != SQLITE_DONE) return false;
  }
  // An empty name makes settle_artist and settle_genre keep the name that is already in the row.
  const auto mark_artist = [&](std::int64_t id) { mark(pending.artists, id, ""); };
  const auto mark_genre = [&](std::int64_t id) { mark(pending.genres, id, ""); };
  if (!each_id(d, "SELECT artist FROM album_credits WHERE album = ?1", album, mark_artist) ||
      !each_id(d, "SELECT genre FROM album_genres WHERE album = ?1", album, mark_genre) ||
      !exec_id(d, "DELETE FROM album_credits WHERE album = ?1", album) ||
      !exec_id(d, "DELETE FROM album_genres WHERE album = ?1", album)) {
    return false;
  }
  // An album with no songs left loses its row. Its credits and genres were deleted above, and the
  // artists and genres they named were marked, so they can be dropped later if nothing else counts
  // them.
  if (members.empty()) return exec_id(d, "DELETE FROM albums WHERE id = ?1", album);

  const AlbumSummary summary = summarize_album(members);
  // The album's added stamp is the earliest of its tracks' stamps, so an album sorts by when its
  // first track came in, however many tracks arrive later.
  std::int64_t first_added = added.front();
  for (const std::int64_t a : added) first_added = std::min(first_added, a);
  // The id comes from the grouping, so the same album keeps its id and REPLACE overwrites its row.
  Once put(d,
           "INSERT OR REPLACE INTO albums(id, name, album_artist, year, genres, tracks, discs,"
           " duration, lossless, cover, added, name_key, artist_key, search)"
           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  if (!put.s) return false;
  const Utf8String genres = json_list(summary.genres);
  const Utf8String name_key = sort_key(summary.name);
  const Utf8String artist_key = sort_key(summary.album_artist);
  const Utf8String search = searchable({summary.name, summary.album_artist});
  sqlite3_bind_int64(put.s, 1, album);
  bind_text(put.s, 2, summary.name);
  bind_text(put.s, 3, summary.album_artist);
  sqlite3_bind_int(put.s, 4, summary.year);
  bind_text(put.s, 5, genres);
  sqlite3_bind_int(put.s, 6, summary.tracks);
  sqlite3_bind_int(put.s, 7, summary.discs);
  sqlite3_bind_int64(put.s, 8, summary.duration_ms);
  sqlite3_bind_int(put.s, 9, summary.lossless ? 1 : 0);
  // The cover route takes a file: a disc image's, for its tracks.
  bind_text(put.s, 10, first_file);
  sqlite3_bind_int64(put.s, 11, first_added);
  bind_text(put.s, 12, name_key);
  bind_text(put.s, 13, artist_key);
  bind_blob(put.s, 14, search);
  if (!step_done(put)) return false;

  std::vector<Utf8String> credited = summary.artists;
  // The album artist goes first, so its spelling is the one mark keeps. When it is also a track
  // artist it gives the same id, and INSERT OR IGNORE keeps a single credit row.
  if (!summary.album_artist.empty()) credited.insert(credited.begin(), summary.album_artist);
  for (const Utf8String& name : credited) {
    const std::int64_t id = catalog_id(name_identity(name));
    mark(pending.artists, id, name);
    if (!exec_id(d, "INSERT OR IGNORE INTO album_credits(artist, album) VALUES(?1, ?2)", id,
                 album)) {
      return false;
    }
  }
  for (const Utf8String& name : summary.genres) {
    const std::int64_t id = catalog_id(name_identity(name));
    mark(pending.genres, id, name);
    if (!exec_id(d, "INSERT OR IGNORE INTO album_genres(genre, album) VALUES(?1, ?2)", id, album)) {
      return false;
    }
  }
  return true;
}

// The name a row has, else the one it was last given.
Utf8String kept_name(sqlite3* db, const char* sql, std::int64_t id, const Utf8String& given) {
  // A row that already exists keeps its stored name, so a later spelling that maps to the same id
  // does not rename it.
  Once q(db, sql);
  if (!q.s) return given;
  sqlite3_bind_int64(q.s, 1, id);
  return sqlite3_step(q.s) == SQLITE_ROW ? column_text(q.s, 0) : given;
}

// `albums` counts album_credits rows, which settle_album fills with both the album artist and the
// track artists. An artist with no track credits and no album credits is deleted.
bool settle_artist(sqlite3* d, std::int64_t id, const Utf8String& given) {
  const std::int64_t tracks = count_of(d, "SELECT count(*) FROM credits WHERE artist = ?1", id);
  const std::int64_t albums =
      count_of(d, "SELECT count(*) FROM album_credits WHERE artist = ?1", id);
  if (tracks < 0 || albums < 0) return false;
  if (tracks == 0 && albums == 0) return exec_id(d, "DELETE FROM artists WHERE id = ?1", id);
  const Utf8String name = kept_name(d, "SELECT name FROM artists WHERE id = ?1", id, given);
  Once put(d,
           "INSERT OR REPLACE INTO artists(id, name, letter, sort_key, albums, tracks, search)"
           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!put.s) return false;
  // index_letter gives a single character; artist_row reads an empty letter back as '#'.
  const Utf8String letter(1, index_letter(name));
  const Utf8String key = sort_key(name);
  const Utf8String search = searchable({name});
  sqlite3_bind_int64(put.s, 1, id);
  bind_text(put.s, 2, name);
  bind_text(put.s, 3, letter);
  bind_text(put.s, 4, key);
  sqlite3_bind_int64(put.s, 5, albums);
  sqlite3_bind_int64(put.s, 6, tracks);
  bind_blob(put.s, 7, search);
  return step_done(put);
}

// Works the same way as settle_artist, over song_genres and album_genres.
bool settle_genre(sqlite3* d, std::int64_t id, const Utf8String& given) {
  const std::int64_t tracks = count_of(d, "SELECT count(*) FROM song_genres WHERE genre = ?1", id);
  const std::int64_t albums = count_of(d, "SELECT count(*) FROM album_genres WHERE genre = ?1", id);
  if (tracks < 0 || albums < 0) return false;
  if (tracks == 0 && albums == 0) return exec_id(d, "DELETE FROM genres WHERE id = ?1", id);
  const Utf8String name = kept_name(d, "SELECT name FROM genres WHERE id = ?1", id, given);
  Once put(d,
           "INSERT OR REPLACE INTO genres(id, name, sort_key, albums, tracks)"
           " VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!put.s) return false;
  const Utf8String key = sort_key(name);
  sqlite3_bind_int64(put.s, 1, id);
  bind_text(put.s, 2, name);
  bind_text(put.s, 3, key);
  sqlite3_bind_int64(put.s, 4, albums);
  sqlite3_bind_int64(put.s, 5, tracks);
  return step_done(put);
}

}  // namespace

// A key that no song has returns true with nothing changed and `added` left as it was. Otherwise
// `added` gets the song's stamp, so that a catalog_put of the same track can keep it.
bool catalog_drop(LibraryDb* db, const Utf8String& key, std::int64_t& added) {
  sqlite3* d = db->db;
  CatalogPending& pending = db->catalog;
  std::int64_t song = 0;
  {
    Once q(d, "SELECT id, album, added FROM songs WHERE key = ?1");
    if (!q.s) return false;
    bind_blob(q.s, 1, key);
    const int rc = sqlite3_step(q.s);
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return false;
    song = sqlite3_column_int64(q.s, 0);
    pending.albums.insert(sqlite3_column_int64(q.s, 1));
    added = sqlite3_column_int64(q.s, 2);
  }
  const auto mark_artist = [&](std::int64_t id) { mark(pending.artists, id, ""); };
  const auto mark_genre = [&](std::int64_t id) { mark(pending.genres, id, ""); };
  // The artists and genres are marked before their rows are deleted; once deleted, nothing would
  // show which ones the song had counted toward.
  if (!each_id(d, "SELECT artist FROM credits WHERE song = ?1", song, mark_artist) ||
      !each_id(d, "SELECT genre FROM song_genres WHERE song = ?1", song, mark_genre) ||
      !exec_id(d, "DELETE FROM credits WHERE song = ?1", song) ||
      !exec_id(d, "DELETE FROM song_genres WHERE song = ?1", song)) {
    return false;
  }
  // nullopt removes the song's entry from its pack when settle_searches runs. A catalog_put that
  // reuses this id overwrites it with new text.
  pending.searches[song] = std::nullopt;
  return exec_id(d, "DELETE FROM songs WHERE id = ?1", song);
}

// Writes one song and its credit and genre rows, and marks its album, artists and genres and its
// search text for catalog_settle. Nothing derived from them is written here.
bool catalog_put(LibraryDb* db, const Utf8String& file, const IndexedTrack& track,
                 std::int64_t added) {
  sqlite3* d = db->db;
  CatalogPending& pending = db->catalog;
  CatalogFacts facts;
  decode_catalog_facts(track.catalog, facts);
  // A track without a title is known by its file's name.
  if (facts.title.empty()) facts.title = file_stem(track.path);
  const std::int64_t album = catalog_id(album_grouping(track.path, facts));
  // An album artist that is the track's artist is looked at once.
  const Utf8String artists = joined(facts.artists, " / ");
  // With artists {"A", "B"} joined as "A / B", an album artist of exactly "A / B" is left out of
  // the search text.
  const Utf8String search =
      searchable({facts.title, artists, facts.album_artist == artists ? "" : facts.album_artist,
                  facts.album, facts.composer});
  Once put(d,
           "INSERT INTO songs(key, file, path, album, disc, number, facts, added)"
           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!put.s) return false;
  bind_blob(put.s, 1, track.key);
  bind_text(put.s, 2, file);
  bind_text(put.s, 3, track.path);
  sqlite3_bind_int64(put.s, 4, album);
  sqlite3_bind_int(put.s, 5, disc_of_track(track.path, facts));
  sqlite3_bind_int(put.s, 6, facts.number);
  bind_blob(put.s, 7, track.catalog);
  // A stamp above 0, kept from catalog_drop, carries over, so re-reading a file does not make its
  // album look newly added.
  sqlite3_bind_int64(put.s, 8, added > 0 ? added : now_ms());
  if (!step_done(put)) return false;
  // This is the rowid of the INSERT just stepped; it becomes the song id used by credits,
  // song_genres and the search packs.
  const std::int64_t song = sqlite3_last_insert_rowid(d);
  // A new song may take the id of one dropped earlier in the transaction.
  pending.searches[song] = search;
  pending.albums.insert(album);
  for (const Utf8String& name : facts.artists) {
    const std::int64_t id = catalog_id(name_identity(name));
    mark(pending.artists, id, name);
    if (!exec_id(d, "INSERT OR IGNORE INTO credits(artist, song) VALUES(?1, ?2)", id, song)) {
      return false;
    }
  }
  for (const Utf8String& name : facts.genres) {
    const std::int64_t id = catalog_id(name_identity(name));
    mark(pending.genres, id, name);
    if (!exec_id(d, "INSERT OR IGNORE INTO song_genres(genre, song) VALUES(?1, ?2)", id, song)) {
      return false;
    }
  }
  return true;
}

namespace {

// Puts the changed search texts into their packs, each pack read and
// written once.
bool settle_searches(sqlite3* d, const PackChanges& searches) {
  // The three statements are prepared once and reset after each pack.
  Once get(d, "SELECT entries FROM search_packs WHERE pack = ?1");
  Once put(d, "INSERT OR REPLACE INTO search_packs(pack, entries) VALUES(?1, ?2)");
  Once drop(d, "DELETE FROM search_packs WHERE pack = ?1");
  if (!get.s || !put.s || !drop.s) return false;
  // The map is ordered by song id and pack_of only shifts the id, so each pack's changes lie next
  // to each other. For ids 5, 130 and 131 the groups are pack 0 {5} and pack 1 {130, 131}.
  for (auto first = searches.begin(); first != searches.end();) {
    const std::int64_t pack = pack_of(first->first);
    auto last = first;
    while (last != searches.end() && pack_of(last->first) == pack) ++last;
    // repacked takes the changes of just one pack.
    const PackChanges changes(first, last);
    first = last;
    sqlite3_bind_int64(get.s, 1, pack);
    const int rc = sqlite3_step(get.s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    const Utf8String entries =
        repacked(rc == SQLITE_ROW ? column_blob(get.s, 0) : Utf8String(), changes);
    // Reset after the blob is taken, so get can be bound again for the next pack.
    sqlite3_reset(get.s);
    // A pack whose last entry went loses its row instead of keeping an empty blob.
    sqlite3_stmt* s = entries.empty() ? drop.s : put.s;
    sqlite3_bind_int64(s, 1, pack);
    if (!entries.empty()) bind_blob(s, 2, entries);
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    if (!done) return false;
  }
  return true;
}

}  // namespace

// Searches go first. Albums go before artists and genres because settle_album adds marks to both
// of those maps, and those marks have to be settled in this same call. The pending set is cleared
// only when every step has succeeded.
bool catalog_settle(LibraryDb* db) {
  CatalogPending& pending = db->catalog;
  if (!settle_searches(db->db, pending.searches)) return false;
  for (const std::int64_t album : pending.albums) {
    if (!settle_album(db, album)) return false;
  }
  for (const auto& [id, name] : pending.artists) {
    if (!settle_artist(db->db, id, name)) return false;
  }
  for (const auto& [id, name] : pending.genres) {
    if (!settle_genre(db->db, id, name)) return false;
  }
  pending = CatalogPending{};
  return true;
}

// The readers' side.
namespace {

// A limit of UINT64_MAX binds as INT64_MAX, which in practice means no limit.
std::int64_t clamped(std::uint64_t n) {
  return static_cast<std::int64_t>(n > INT64_MAX ? INT64_MAX : n);
}

// The column order must match the indices that album_row reads, 0 to 9.
constexpr char kAlbumColumns[] =
    "a.id, a.name, a.album_artist, a.year, a.genres, a.tracks, a.discs, a.duration,"
    " a.lossless, a.cover";

AlbumRow album_row(sqlite3_stmt* s) {
  AlbumRow row;
  row.id = sqlite3_column_int64(s, 0);
  row.name = column_text(s, 1);
  row.album_artist = column_text(s, 2);
  row.year = sqlite3_column_int(s, 3);
  row.genres = column_text(s, 4);
  row.tracks = sqlite3_column_int(s, 5);
  row.discs = sqlite3_column_int(s, 6);
  row.duration_ms = sqlite3_column_int64(s, 7);
  row.lossless = sqlite3_column_int(s, 8) != 0;
  row.cover = column_text(s, 9);
  return row;
}

ArtistRow artist_row(sqlite3_stmt* s) {
  ArtistRow row;
  row.id = sqlite3_column_int64(s, 0);
  row.name = column_text(s, 1);
  const Utf8String letter = column_text(s, 2);
  row.letter = letter.empty() ? '#' : letter[0];
  row.albums = sqlite3_column_int64(s, 3);
  row.tracks = sqlite3_column_int64(s, 4);
  return row;
}

// Runs `count_sql` for the total and `rows_sql` (whose last two parameters
// are the limit and offset) for the rows, with the same leading bindings.
template <typename Bind, typename Read>
bool paged(sqlite3* db, const Utf8String& count_sql, const Utf8String& rows_sql, int bound,
           const RowWindow& window, Bind bind, Read read, std::uint64_t& total) {
  // The count statement and the rows statement get the same leading bindings. Limit and offset
  // follow them as ?bound+1 and ?bound+2.
  Once count(db, count_sql.c_str());
  if (!count.s) return false;
  bind(count.s);
  if (sqlite3_step(count.s) != SQLITE_ROW) return false;
  total = static_cast<std::uint64_t>(sqlite3_column_int64(count.s, 0));
  Once q(db, rows_sql.c_str());
  if (!q.s) return false;
  bind(q.s);
  sqlite3_bind_int64(q.s, bound + 1, clamped(window.limit));
  sqlite3_bind_int64(q.s, bound + 2, clamped(window.offset));
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) read(q.s);
  return rc == SQLITE_DONE;
}

}  // namespace

// Every query has "?1 = ?1" and fixed parameter numbers. SQLite counts parameters up to the
// highest number used, so ?2 to ?5 can be bound whether or not the clauses that use them were
// added.
bool catalog_albums(LibraryDb* db, const AlbumFilter& filter, std::uint64_t& total,
                    std::vector<AlbumRow>& rows) {
  rows.clear();
  Utf8String from = " FROM albums a";
  Utf8String where = " WHERE ?1 = ?1";
  if (filter.artist != 0) {
    from += " JOIN album_credits c ON c.album = a.id";
    where += " AND c.artist = ?2";
  }
  if (filter.genre != 0) {
    from += " JOIN album_genres g ON g.album = a.id";
    where += " AND g.genre = ?3";
  }
  if (filter.year) where += " AND a.year = ?4";
  Utf8String order;
  switch (filter.sort) {
    case AlbumSort::name:
      order = " ORDER BY a.name_key, a.id";
      break;
    case AlbumSort::artist:
      order = " ORDER BY a.artist_key, a.name_key, a.id";
      break;
    // Latest first; albums without a year last.
    case AlbumSort::year:
      // "a.year = 0" is 0 for a dated album and 1 for an undated one, so undated albums come after
      // all dated ones.
      order = " ORDER BY a.year = 0, a.year DESC, a.name_key, a.id";
      break;
    case AlbumSort::added:
      order = " ORDER BY a.added DESC, a.id";
      break;
    // A shuffle that stays the same for one seed, so that pages follow on.
    case AlbumSort::random:
      // Seed 0 gives a multiplier of 1, and albums sort by id % 1000003. With a multiplier of 5,
      // id 200001 gets key 1000005 % 1000003 = 2 and id 1 gets key 5, so id 200001 comes first.
      // Each factor stays below 1000003, so the product fits in 64 bits.
      order = " ORDER BY (a.id % 1000003) * ?5 % 1000003, a.id";
      break;
  }
  const auto bind = [&](sqlite3_stmt* s) {
    sqlite3_bind_int(s, 1, 1);
    sqlite3_bind_int64(s, 2, filter.artist);
    sqlite3_bind_int64(s, 3, filter.genre);
    sqlite3_bind_int(s, 4, filter.year.value_or(0));
    // The multiplier is always between 1 and 1000002. A 0 would give every album the same key and
    // leave only the id order.
    sqlite3_bind_int64(s, 5, static_cast<std::int64_t>(filter.seed % 1000002) + 1);
  };
  return paged(
      db->db, "SELECT count(*)" + from + where,
      Utf8String("SELECT ") + kAlbumColumns + from + where + order + " LIMIT ?6 OFFSET ?7", 5,
      filter.window, bind, [&](sqlite3_stmt* s) { rows.push_back(album_row(s)); }, total);
}

// A missing album returns true with `found` false; only a failing statement returns false.
bool catalog_album(LibraryDb* db, std::int64_t id, AlbumRow& row, bool& found) {
  Once q(db->db,
         (Utf8String("SELECT ") + kAlbumColumns + " FROM albums a WHERE a.id = ?1").c_str());
  if (!q.s) return false;
  sqlite3_bind_int64(q.s, 1, id);
  const int rc = sqlite3_step(q.s);
  found = rc == SQLITE_ROW;
  if (found) row = album_row(q.s);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Streams the tracks' objects in album order. The join by key means a song with no matching row in
// tracks gives nothing.
bool catalog_album_tracks(LibraryDb* db, std::int64_t id, PieceSink sink, void* context) {
  Once q(db->db,
         "SELECT t.object FROM songs s JOIN tracks t ON t.key = s.key WHERE s.album = ?1"
         " ORDER BY s.disc, s.number, s.key");
  if (!q.s) return false;
  sqlite3_bind_int64(q.s, 1, id);
  return stream_first_column(q.s, sink, context);
}

bool catalog_artists(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                     std::vector<ArtistRow>& rows) {
  rows.clear();
  // "letter = '#'" puts the '#' artists after every lettered one.
  return paged(
      db->db, "SELECT count(*) FROM artists WHERE ?1 = ?1",
      "SELECT id, name, letter, albums, tracks FROM artists WHERE ?1 = ?1"
      " ORDER BY letter = '#', letter, sort_key, id LIMIT ?2 OFFSET ?3",
      1, window, [](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, 1); },
      [&](sqlite3_stmt* s) { rows.push_back(artist_row(s)); }, total);
}

bool catalog_artist(LibraryDb* db, std::int64_t id, ArtistRow& row, bool& found) {
  Once q(db->db, "SELECT id, name, letter, albums, tracks FROM artists WHERE id = ?1");
  if (!q.s) return false;
  sqlite3_bind_int64(q.s, 1, id);
  const int rc = sqlite3_step(q.s);
  found = rc == SQLITE_ROW;
  if (found) row = artist_row(q.s);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool catalog_genres(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                    std::vector<TallyRow>& rows) {
  rows.clear();
  return paged(
      db->db, "SELECT count(*) FROM genres WHERE ?1 = ?1",
      "SELECT id, name, albums, tracks FROM genres WHERE ?1 = ?1 ORDER BY sort_key, id"
      " LIMIT ?2 OFFSET ?3",
      1, window, [](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, 1); },
      [&](sqlite3_stmt* s) {
        TallyRow row;
        row.id = sqlite3_column_int64(s, 0);
        row.name = column_text(s, 1);
        row.albums = sqlite3_column_int64(s, 2);
        row.tracks = sqlite3_column_int64(s, 3);
        rows.push_back(std::move(row));
      },
      total);
}

bool catalog_years(LibraryDb* db, const RowWindow& window, std::uint64_t& total,
                   std::vector<TallyRow>& rows) {
  rows.clear();
  // With albums from 2001 (10 tracks), 2001 (12 tracks) and year 0, the rows are (2001, 2, 22) and
  // then (0, 1, …), and the total is 2.
  return paged(
      db->db, "SELECT count(DISTINCT year) FROM albums WHERE ?1 = ?1",
      "SELECT year, count(*), sum(tracks) FROM albums WHERE ?1 = ?1 GROUP BY year"
      " ORDER BY year = 0, year DESC LIMIT ?2 OFFSET ?3",
      1, window, [](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, 1); },
      [&](sqlite3_stmt* s) {
        TallyRow row;
        row.year = sqlite3_column_int(s, 0);
        row.albums = sqlite3_column_int64(s, 1);
        row.tracks = sqlite3_column_int64(s, 2);
        rows.push_back(std::move(row));
      },
      total);
}

// Search.
namespace {

bool has_terms(const SearchTerms& terms) { return !terms.folded.empty() || !terms.compact.empty(); }

// The ids of the window of `hits`, best first: only as many are sorted as
// the window reaches.
template <typename HitType, typename Better>
void keep_window(std::vector<HitType>& hits, const RowWindow& window, Better better,
                 std::vector<std::int64_t>& ids) {
  // With 50 hits, offset 20 and limit 10, the best 30 are sorted and ids gets hits 20 to 29. With
  // offset 60, from and to are both 50, so nothing is added.
  const std::uint64_t from = std::min<std::uint64_t>(window.offset, hits.size());
  const std::uint64_t to = std::min<std::uint64_t>(hits.size(), from + window.limit);
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(to), hits.end(),
                    better);
  for (std::uint64_t i = from; i < to; ++i) ids.push_back(hits[i].id);
}

// An album or artist that matched: its rank, its id, and where its order
// column's value is kept.
struct Hit {
  // A lower rank is better; `better` sorts on it first.
  int rank = 0;
  // Indexes `orders`, so each Hit stays small and the order text is copied only for rows that
  // match.
  std::uint32_t order = 0;
  std::int64_t id = 0;
};

// Ranks every row `sql` gives (its id, its searchable text and its order)
// and keeps the window of the matches, best first. The text is looked at
// where SQLite holds it: nothing is copied for a row that does not match.
bool rank_rows(sqlite3* db, const char* sql, const SearchTerms& terms, const RowWindow& window,
               std::uint64_t& total, std::vector<std::int64_t>& ids) {
  ids.clear();
  Once q(db, sql);
  if (!q.s) return false;
  std::vector<Hit> hits;
  std::vector<Utf8String> orders;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    // The blob is read before its size, as SQLite calls for. A NULL column gives a null pointer
    // and 0 bytes, which is searched as "".
    const auto* text = static_cast<const char*>(sqlite3_column_blob(q.s, 1));
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(q.s, 1));
    const int rank = search_rank(std::string_view(text ? text : "", length), terms);
    if (rank < 0) continue;
    // orders.size() is taken before the push, so it indexes the value pushed on the next line.
    hits.push_back({rank, static_cast<std::uint32_t>(orders.size()), sqlite3_column_int64(q.s, 0)});
    orders.push_back(column_blob(q.s, 2));
  }
  if (rc != SQLITE_DONE) return false;
  total = hits.size();
  const auto better = [&](const Hit& a, const Hit& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (orders[a.order] != orders[b.order]) return orders[a.order] < orders[b.order];
    return a.id < b.id;
  };
  keep_window(hits, window, better, ids);
  return true;
}

// Ranks every track's search text, pack by pack, and keeps the window of
// the matches, best first; tracks of one rank in the order they were last
// indexed (the tree's, for a library indexed by one walk).
bool rank_tracks(sqlite3* db, const SearchTerms& terms, const RowWindow& window,
                 std::uint64_t& total, std::vector<std::int64_t>& ids) {
  ids.clear();
  // Needles are chosen once for the query and reused for every pack.
  const PackSearch search(terms);
  std::vector<SearchHit> hits;
  Once q(db, "SELECT entries FROM search_packs ORDER BY pack");
  if (!q.s) return false;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(q.s, 0));
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(q.s, 0));
    search.add_matches(std::string_view(bytes ? bytes : "", length), hits);
  }
  if (rc != SQLITE_DONE) return false;
  total = hits.size();
  keep_window(
      hits, window,
      [](const SearchHit& a, const SearchHit& b) {
        // Ties in rank go by song id, the order songs were inserted in.
        return a.rank != b.rank ? a.rank < b.rank : a.id < b.id;
      },
      ids);
  // The look went through every pack: the connection's cache holds the
  // last of them, of no more use than any other page, and the heap the
  // hits and the packs' copies took.
  std::vector<SearchHit>().swap(hits);
  // Called only after the hits are freed, so the memory handed back includes what they held.
  sqlite3_db_release_memory(db);
  platform().release_free_memory();
  return true;
}

}  // namespace

bool catalog_search_artists(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                            std::uint64_t& total, std::vector<ArtistRow>& rows) {
  if (!has_terms(terms)) return catalog_artists(db, window, total, rows);
  rows.clear();
  std::vector<std::int64_t> ids;
  // The order column maps '#' to '~', which sorts after ASCII letters and digits, so ranked
  // artists keep the '#' group last, as catalog_artists does.
  if (!rank_rows(db->db,
                 "SELECT id, search, (CASE letter WHEN '#' THEN '~' ELSE letter END) || sort_key"
                 " FROM artists",
                 terms, window, total, ids)) {
    return false;
  }
  // Rows are fetched one by one in ranked order; an id whose row is gone by then is skipped.
  for (const std::int64_t id : ids) {
    ArtistRow row;
    bool found = false;
    if (!catalog_artist(db, id, row, found)) return false;
    if (found) rows.push_back(std::move(row));
  }
  return true;
}

bool catalog_search_albums(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                           std::uint64_t& total, std::vector<AlbumRow>& rows) {
  // Without terms, the albums come from a default filter, with only the window taken from the
  // caller.
  if (!has_terms(terms)) {
    AlbumFilter filter;
    filter.window = window;
    return catalog_albums(db, filter, total, rows);
  }
  rows.clear();
  std::vector<std::int64_t> ids;
  if (!rank_rows(db->db, "SELECT id, search, name_key FROM albums", terms, window, total, ids)) {
    return false;
  }
  for (const std::int64_t id : ids) {
    AlbumRow row;
    bool found = false;
    if (!catalog_album(db, id, row, found)) return false;
    if (found) rows.push_back(std::move(row));
  }
  return true;
}

bool catalog_search_tracks(LibraryDb* db, const SearchTerms& terms, const RowWindow& window,
                           std::uint64_t& total, PieceSink sink, void* context) {
  std::vector<std::int64_t> ids;
  if (!has_terms(terms)) {
    // Everything, in the tree's order.
    const std::int64_t all = count_of(db->db, "SELECT count(*) + 0 * ?1 FROM songs", 0);
    if (all < 0) return false;
    total = static_cast<std::uint64_t>(all);
    Once page(db->db, "SELECT id FROM songs ORDER BY key LIMIT ?1 OFFSET ?2");
    if (!page.s) return false;
    sqlite3_bind_int64(page.s, 1, clamped(window.limit));
    sqlite3_bind_int64(page.s, 2, clamped(window.offset));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(page.s)) == SQLITE_ROW)
      ids.push_back(sqlite3_column_int64(page.s, 0));
    if (rc != SQLITE_DONE) return false;
  } else if (!rank_tracks(db->db, terms, window, total, ids)) {
    return false;
  }
  // Each id is looked up in window order. An id with no joined track gives SQLITE_DONE and is
  // skipped, and a sink that returns false stops the stream with false.
  Once q(db->db, "SELECT t.object FROM songs s JOIN tracks t ON t.key = s.key WHERE s.id = ?1");
  if (!q.s) return false;
  for (const std::int64_t id : ids) {
    sqlite3_bind_int64(q.s, 1, id);
    const int rc = sqlite3_step(q.s);
    if (rc == SQLITE_ROW) {
      const void* data = sqlite3_column_blob(q.s, 0);
      const auto length = static_cast<std::size_t>(sqlite3_column_bytes(q.s, 0));
      if (!sink(context, static_cast<const char*>(data), length)) return false;
    } else if (rc != SQLITE_DONE) {
      return false;
    }
    // The reset lets q be bound again for the next id.
    sqlite3_reset(q.s);
  }
  return true;
}
