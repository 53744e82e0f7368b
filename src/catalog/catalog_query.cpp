/*
 * Converts catalog ids to and from 16-digit hex text, and reads the catalog routes' query
 * parameters into a CatalogQuery, filling in defaults for anything left out.
 */
#include "catalog/catalog_query.h"

#include <algorithm>
#include <cstdio>

#include "http/lookup.h"
#include "text/decimal.h"

Utf8String catalog_id_text(std::int64_t id) {
  char text[17];
  // Printed as unsigned in 16 zero-padded digits, for example 255 becomes "00000000000000ff". The
  // buffer holds the 16 digits plus the terminator.
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(static_cast<std::uint64_t>(id)));
  return text;
}

bool parse_catalog_id(const Utf8String& text, std::int64_t& id) {
  // Exactly 16 digits are required, so "ff" is refused. Upper- and lower-case hex digits are both
  // accepted.
  if (text.size() != 16) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    // Sixteen digits of four bits each fill exactly 64 bits, so the shift never loses a digit.
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  // Ids are positive and never 0 (catalog_id): anything else names nothing.
  if (value == 0 || value > INT64_MAX) return false;
  id = static_cast<std::int64_t>(value);
  return true;
}

bool parse_catalog_query(const Utf8String& target, CatalogQuery& query, const char*& bad) {
  // Reset first, so nothing from an earlier query survives a partial parse.
  query = CatalogQuery();
  const auto number = [&](const char* name, std::int64_t most, std::optional<std::int64_t>& out) {
    // An empty value counts as none.
    const Utf8String text = query_param(target, name);
    if (text.empty()) return true;
    const std::int64_t parsed = parse_decimal(text, -1);
    // The -1 fallback lands here along with any negative value, so non-numeric text is reported as
    // bad.
    if (parsed < 0 || parsed > most) {
      bad = name;
      return false;
    }
    out = parsed;
    return true;
  };
  std::optional<std::int64_t> offset, limit, year, seed;
  // Checked in this order, and the first failing parameter is the one named. For example,
  // year=10000 sets `bad` to "year".
  if (!number("offset", INT64_MAX, offset) || !number("limit", INT64_MAX, limit) ||
      !number("year", 9999, year) || !number("seed", UINT32_MAX, seed)) {
    return false;
  }
  query.window.offset = static_cast<std::uint64_t>(offset.value_or(0));
  // limit=900 becomes 500, while limit=0 stays 0.
  query.window.limit = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(limit.value_or(static_cast<std::int64_t>(kDefaultRows))),
      kMostRows);
  if (year) query.filter.year = static_cast<int>(*year);
  query.filter.seed = static_cast<std::uint32_t>(seed.value_or(0));

  const Utf8String sort = query_param(target, "sort");
  static const struct {
    const char* name;
    AlbumSort sort;
  } kSorts[] = {{"name", AlbumSort::name},
                {"artist", AlbumSort::artist},
                {"year", AlbumSort::year},
                {"added", AlbumSort::added},
                {"random", AlbumSort::random}};
  // An empty sort is valid and keeps the filter's default sort.
  bool known = sort.empty();
  for (const auto& s : kSorts) {
    if (sort == s.name) {
      query.filter.sort = s.sort;
      known = true;
    }
  }
  if (!known) {
    bad = "sort";
    return false;
  }
  // A filter by an id that is not one matches nothing, rather than being
  // ignored: -1 is no catalog id.
  for (const auto& [name, field] :
       {std::pair<const char*, std::int64_t*>{"artist", &query.filter.artist},
        {"genre", &query.filter.genre}}) {
    const Utf8String text = query_param(target, name);
    if (!text.empty() && !parse_catalog_id(text, *field)) *field = -1;
  }
  const Utf8String id = query_param(target, "id");
  query.id_given = !id.empty();
  // For a given but malformed id, id_given stays true and id becomes 0, which leads to 404 rather
  // than 400.
  if (!parse_catalog_id(id, query.id)) query.id = 0;
  query.text = query_param(target, "q");
  return true;
}
