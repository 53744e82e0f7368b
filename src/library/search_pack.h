#pragma once
// The search text of the tracks, kept many to a row. A search looks at
// every track's text; read one row per track, the database's own work per
// row cost more than the search itself at 100,000 tracks. Read as packs of
// up to 128 tracks (by id), the text is searched a pack at a time, and only
// the tracks a pack holds the query in are ranked.
//
// A pack is its entries in the order of their ids, each an 8-byte id and a
// 4-byte length (both little-endian) and that many bytes of text.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "library/catalog_rows.h"

// The pack a track's text is kept in.
std::int64_t pack_of(std::int64_t song);

// Changes to packs: a track's new text, or nullopt where it went.
using PackChanges = std::map<std::int64_t, std::optional<Utf8String>>;

// `pack` with `changes` (all of one pack) made; an entry that cannot be
// read ends what is kept of the old pack.
Utf8String repacked(std::string_view pack, const PackChanges& changes);

// A track that matched, and how well (search_rank).
struct SearchHit {
  int rank = 0;
  std::int64_t id = 0;
};

// The query's forms, made ready to look for in many packs.
class PackSearch {
 public:
  explicit PackSearch(const SearchTerms& terms);
  // Appends the tracks of `pack` that match.
  void add_matches(std::string_view pack, std::vector<SearchHit>& hits) const;

  // One form of the query, and which of its bytes is looked for first: the
  // one least likely to be common in text.
  struct Needle {
    Utf8String text;
    std::size_t rare = 0;
  };

 private:
  SearchTerms terms_;
  std::vector<Needle> needles_;
};
