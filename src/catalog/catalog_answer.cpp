/*
 * Builds the JSON bodies of the catalog routes by hand from the rows the library index returns.
 * answer_catalog waits for the library walk, reads between read_begin and read_end, and lets
 * body_of write everything after the common "scan" and "generation" head for the chosen list.
 * Helpers turn albums, artists and tallies into objects and escape every text. If the index cannot
 * be read, empty_body supplies the empty form of the same list, and a lookup of one album or
 * artist becomes 404.
 */
#include "catalog/catalog_answer.h"

#include "library/catalog_facts.h"
#include "library/library_answer.h"
#include "library/library_db.h"
#include "text/json.h"
#include "text/utf.h"

namespace {

// Every free text in an answer goes through here, so quotes and control characters inside names
// cannot break the JSON.
Utf8String quoted(const Utf8String& text) { return '"' + json_escape(text) + '"'; }

// The query as the answer repeats it: a page may send any bytes, and the
// answer stays well-formed UTF-8 (each ill-formed sequence as U+FFFD).
Utf8String shown_query(const Utf8String& text) {
  return quoted(utf32_to_utf8(utf8_to_utf32(text)));
}

Utf8String album_json(const AlbumRow& row) {
  // row.genres is inserted as it is, unquoted and unescaped, so it is taken to be ready JSON
  // already. A year of 0 or less is written as null.
  return "{\"id\":\"" + catalog_id_text(row.id) + "\",\"name\":" + quoted(row.name) +
         ",\"albumArtist\":" + quoted(row.album_artist) +
         ",\"year\":" + (row.year > 0 ? std::to_string(row.year) : "null") +
         ",\"genres\":" + row.genres + ",\"tracks\":" + std::to_string(row.tracks) +
         ",\"discs\":" + std::to_string(row.discs) +
         ",\"durationMs\":" + std::to_string(row.duration_ms) +
         ",\"lossless\":" + (row.lossless ? "true" : "false") + ",\"cover\":" + quoted(row.cover) +
         "}";
}

Utf8String artist_json(const ArtistRow& row) {
  return "{\"id\":\"" + catalog_id_text(row.id) + "\",\"name\":" + quoted(row.name) +
         ",\"letter\":\"" + Utf8String(1, row.letter) +
         "\",\"albums\":" + std::to_string(row.albums) +
         ",\"tracks\":" + std::to_string(row.tracks) + "}";
}

template <typename Row, typename Json>
Utf8String list_json(const std::vector<Row>& rows, Json json) {
  Utf8String out = "[";
  // Adds a comma before every row except the first, and calls `json` once per row.
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + json(rows[i]);
  return out + "]";
}

// Artists under their index letters, in the order they come.
Utf8String letters_json(const std::vector<ArtistRow>& rows) {
  Utf8String out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Only consecutive equal letters are grouped, so rows must arrive ordered by letter. For
    // letters A, A, B this gives [{"letter":"A","artists":[a1,a2]},{"letter":"B","artists":[b1]}].
    const bool first_of_letter = i == 0 || rows[i].letter != rows[i - 1].letter;
    if (first_of_letter) {
      // Closes the previous group's artist array and its object before the next group opens.
      if (i > 0) out += "]},";
      out += "{\"letter\":\"" + Utf8String(1, rows[i].letter) + "\",\"artists\":[";
    } else {
      out += ",";
    }
    out += artist_json(rows[i]);
  }
  // With no rows there is no open group to close, and the result is "[]".
  if (!rows.empty()) out += "]}";
  return out + "]";
}

bool gather(void* context, const char* data, std::size_t length) {
  auto& out = *static_cast<Utf8String*>(context);
  // The buffer starts as "[" (size 1), so the first piece gets no comma and every later piece
  // does. The caller adds the closing "]".
  if (out.size() > 1) out += ',';
  out.append(data, length);
  return true;
}

// Starts with a comma because it always follows text that is already written.
Utf8String paged_head(std::uint64_t total, const RowWindow& window) {
  return ",\"total\":" + std::to_string(total) + ",\"offset\":" + std::to_string(window.offset);
}

// The body after the common head; false when the index could not be read.
bool body_of(LibraryDb* db, CatalogList list, const CatalogQuery& query, Utf8String& body,
             int& status) {
  const LibraryDbOps& ops = library_db_ops();
  std::uint64_t total = 0;
  switch (list) {
    case CatalogList::albums: {
      // The filter's own window is unused, so the query's window is copied into it before the
      // read.
      AlbumFilter filter = query.filter;
      filter.window = query.window;
      std::vector<AlbumRow> rows;
      if (!ops.albums(db, filter, total, rows)) return false;
      body = paged_head(total, query.window) + ",\"albums\":" + list_json(rows, album_json);
      return true;
    }
    case CatalogList::album: {
      AlbumRow row;
      bool found = false;
      if (!ops.album(db, query.id, row, found)) return false;
      if (!found) {
        // The index was read without error, so this returns true. The 404 in `status` is what
        // answer_catalog turns into the not-found body.
        status = 404;
        return true;
      }
      Utf8String tracks = "[";
      if (!ops.album_tracks(db, row.id, gather, &tracks)) return false;
      body = ",\"album\":" + album_json(row) + ",\"tracks\":" + tracks + "]";
      return true;
    }
    case CatalogList::artists: {
      std::vector<ArtistRow> rows;
      if (!ops.artists(db, query.window, total, rows)) return false;
      body = paged_head(total, query.window) + ",\"letters\":" + letters_json(rows);
      return true;
    }
    case CatalogList::artist: {
      ArtistRow row;
      bool found = false;
      if (!ops.artist(db, query.id, row, found)) return false;
      if (!found) {
        status = 404;
        return true;
      }
      AlbumFilter filter = query.filter;
      // The artist's albums are the same filter (sort, year, genre) narrowed to this artist's id.
      filter.artist = row.id;
      filter.window = query.window;
      std::vector<AlbumRow> albums;
      if (!ops.albums(db, filter, total, albums)) return false;
      body = ",\"artist\":" + artist_json(row) + paged_head(total, query.window) +
             ",\"albums\":" + list_json(albums, album_json);
      return true;
    }
    case CatalogList::genres:
    case CatalogList::years: {
      const bool genres = list == CatalogList::genres;
      std::vector<TallyRow> rows;
      // Both functions share one signature, so the list kind only chooses which one is called.
      if (!(genres ? ops.genres : ops.years)(db, query.window, total, rows)) return false;
      body = paged_head(total, query.window) + (genres ? ",\"genres\":" : ",\"years\":") +
             list_json(rows, [genres](const TallyRow& row) {
               const Utf8String counts = ",\"albums\":" + std::to_string(row.albums) +
                                         ",\"tracks\":" + std::to_string(row.tracks) + "}";
               if (genres) {
                 return "{\"id\":\"" + catalog_id_text(row.id) + "\",\"name\":" + quoted(row.name) +
                        counts;
               }
               return "{\"year\":" + (row.year > 0 ? std::to_string(row.year) : "null") + counts;
             });
      return true;
    }
    case CatalogList::search: {
      // All three searches use the same terms and window. A failure in any of them fails the whole
      // answer, and `total` receives the track count.
      const SearchTerms terms = search_terms(query.text);
      std::uint64_t artists_total = 0;
      std::uint64_t albums_total = 0;
      std::vector<ArtistRow> artists;
      std::vector<AlbumRow> albums;
      Utf8String tracks = "[";
      if (!ops.search_artists(db, terms, query.window, artists_total, artists) ||
          !ops.search_albums(db, terms, query.window, albums_total, albums) ||
          !ops.search_tracks(db, terms, query.window, total, gather, &tracks)) {
        return false;
      }
      body = ",\"query\":" + shown_query(query.text) +
             ",\"offset\":" + std::to_string(query.window.offset) +
             ",\"totals\":{\"artists\":" + std::to_string(artists_total) +
             ",\"albums\":" + std::to_string(albums_total) +
             ",\"tracks\":" + std::to_string(total) +
             "},\"artists\":" + list_json(artists, artist_json) +
             ",\"albums\":" + list_json(albums, album_json) + ",\"tracks\":" + tracks + "]";
      return true;
    }
  }
  // Reached only for a value outside the enum, which makes the answer the empty one.
  return false;
}

// What an empty index answers, for one that cannot be read.
Utf8String empty_body(CatalogList list, const CatalogQuery& query) {
  const Utf8String none = paged_head(0, query.window);
  switch (list) {
    case CatalogList::albums:
      return none + ",\"albums\":[]";
    case CatalogList::artists:
      return none + ",\"letters\":[]";
    case CatalogList::genres:
      return none + ",\"genres\":[]";
    case CatalogList::years:
      return none + ",\"years\":[]";
    case CatalogList::search:
      return ",\"query\":" + shown_query(query.text) +
             ",\"offset\":" + std::to_string(query.window.offset) +
             ",\"totals\":{\"artists\":0,\"albums\":0,\"tracks\":0},\"artists\":[],\"albums\":[],"
             "\"tracks\":[]";
    case CatalogList::album:
    case CatalogList::artist:
      // An album or artist has no empty form; answer_catalog answers those with 404 instead.
      break;
  }
  return {};
}

}  // namespace

CatalogAnswer answer_catalog(const std::shared_ptr<Library>& library, CatalogList list,
                             const CatalogQuery& query) {
  const bool one = list == CatalogList::album || list == CatalogList::artist;
  // Only an absent or empty id gives 400. A malformed id still reaches the lookup as 0 and comes
  // back 404.
  if (one && !query.id_given) return {400, "{\"error\":\"invalid id\"}"};
  // Waits for the walk first, so the status (200, 202 or 500) reflects the walk the index came
  // from.
  const ScanState state = await_library(library);
  int status = status_of(state);
  const LibraryDbOps& ops = library_db_ops();
  const LibraryReader reader(library);
  IndexCounts counts;
  Utf8String body;
  // read_end runs only when read_begin succeeded, so every read that was begun is also ended.
  bool read = reader.db() != nullptr && ops.read_begin(reader.db(), counts);
  if (read) {
    read = body_of(reader.db(), list, query, body, status);
    ops.read_end(reader.db());
  }
  if (!read) {
    // An index that cannot be read answers as an empty one.
    counts = IndexCounts{};
    body = empty_body(list, query);
    if (one) status = 404;
  }
  // Covers both a lookup that found nothing and a single item whose index could not be read.
  if (status == 404) {
    return {404, list == CatalogList::album ? "{\"error\":\"album not found\"}"
                                            : "{\"error\":\"artist not found\"}"};
  }
  // The body opens the object here; every body from body_of or empty_body starts with a comma and
  // adds no closing brace.
  return {status, "{\"scan\":" + scan_json(state) +
                      ",\"generation\":" + std::to_string(counts.generation) + body + "}"};
}
