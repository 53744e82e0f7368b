#pragma once
// What the library's albums, artists and search know of one track, and how
// tracks come together as albums. Plain functions of a track's facts and
// path, so that every rule here is one table of cases in the tests.
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/catalog_rows.h"
#include "text/strings.h"

struct TrackInfo;

struct CatalogFacts {
  Utf8String title;
  std::vector<Utf8String> artists;  // one name each
  Utf8String album;
  Utf8String album_artist;
  Utf8String composer;
  std::vector<Utf8String> genres;
  int year = 0;    // 0: none
  int disc = 0;    // 0: none
  int number = 0;  // 0: none
  std::int64_t duration_ms = 0;
  bool lossless = false;
  bool compilation = false;
};

// The facts as bytes the index keeps, and back; false for bytes that are
// not such an encoding.
Utf8String encode_catalog_facts(const CatalogFacts& facts);
bool decode_catalog_facts(const Utf8String& bytes, CatalogFacts& facts);

// The album artist of an album whose tracks name different artists, or that
// is marked a compilation, and has no album artist of its own.
inline constexpr char kVariousArtists[] = "Various Artists";

// One name per artist from a tag's values: each value is split at "、",
// "；", ";", "/", " feat. " and " ft. " (any case), names are trimmed, and
// blanks and repeats dropped. "&" and "," stay inside a name, and so does a
// "/" between two short capitalised words (AC/DC).
std::vector<Utf8String> split_artists(const std::vector<Utf8String>& values);

// The facts of a track as the tag reader gave them; disc images give each
// track of theirs its own.
CatalogFacts catalog_facts(const TrackInfo& info);

// The disc number a folder's name gives ("CD1", "Disc 2", "disk_03"), or 0.
int disc_of_folder(const Utf8String& folder_name);

// Where an album's tracks are: the track's folder, or the folder above when
// the track's folder is one disc of it. "" for the music folder itself.
Utf8String album_folder(const Utf8String& track_path);

// Which album a track belongs to, as a key that is equal for exactly the
// tracks of one album: its album artist and name when it has an album
// artist or is marked a compilation; else its name and album folder, whose
// artists then decide the album artist. A track without an album name
// belongs to its folder's album.
Utf8String album_grouping(const Utf8String& track_path, const CatalogFacts& facts);

// The disc a track is on: its tag, else its folder's name, else 1.
int disc_of_track(const Utf8String& track_path, const CatalogFacts& facts);

// What a query is matched against, for a track, an album or an artist:
// the folded fields, then their pinyin, then their initials, each run of
// fields separated by \x1f and the three runs by \x1e.
Utf8String searchable(const std::vector<Utf8String>& fields);

// A query as it is matched (SearchTerms).
SearchTerms search_terms(const Utf8String& query);

// How a searchable text matches the terms: 0 when a field is exactly the
// query, 1 when one starts with it, 2 when one holds it, -1 for no match.
// A field matches as folded text, or by its pinyin or initials.
int search_rank(std::string_view text, const SearchTerms& terms);

// An id that stays the same for the same album or name across walks and
// rebuilt indexes: a 64-bit hash of its key, never 0.
std::int64_t catalog_id(const Utf8String& key);

// The name by which a name is one artist or genre: folded.
Utf8String name_identity(const Utf8String& name);

// An album, summed up from its tracks in disc and track order.
struct AlbumMember {
  Utf8String path;
  CatalogFacts facts;
};
struct AlbumSummary {
  Utf8String name;
  Utf8String album_artist;
  int year = 0;                     // the latest year of its tracks; 0: none
  std::vector<Utf8String> genres;   // in the order the tracks first name them
  std::vector<Utf8String> artists;  // of its tracks, in order of first appearance
  int tracks = 0;
  int discs = 0;
  std::int64_t duration_ms = 0;
  bool lossless = false;  // every track is
  Utf8String cover;       // the path of the first track, which the cover route takes
};
AlbumSummary summarize_album(const std::vector<AlbumMember>& members);
