#pragma once
// The parameters of the catalog's routes, read from a request target.
#include <cstdint>
#include <optional>

#include "library/catalog_rows.h"
#include "text/strings.h"

// Every list gives at most this many rows at once.
inline constexpr std::uint64_t kMostRows = 500;
inline constexpr std::uint64_t kDefaultRows = 100;

struct CatalogQuery {
  RowWindow window{0, kDefaultRows};
  AlbumFilter filter;     // albums: sort, artist, genre, year (its window unused)
  std::int64_t id = 0;    // album, artist: 0 when the id names nothing
  bool id_given = false;  // an id was given at all
  Utf8String text;        // search: the query
};

// Reads offset, limit (above kMostRows counts as kMostRows), sort, artist,
// genre, year, seed, id and q. False, with the parameter's name in `bad`,
// for a value that cannot be what it names; an id of the right form that
// names nothing is no error (it is not found).
bool parse_catalog_query(const Utf8String& target, CatalogQuery& query, const char*& bad);

// An id as the answers write it (16 hex digits), and back: false for text
// that is not such an id.
Utf8String catalog_id_text(std::int64_t id);
bool parse_catalog_id(const Utf8String& text, std::int64_t& id);
