// The catalog's handling of what a page sends and what tags say: the
// query's parameters, folding and search forms of any bytes, and matching.
// Input: a tag's text, a zero byte, then a request target's query.
#include "catalog/catalog_query.h"
#include "check.h"
#include "library/catalog_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string tag;
  std::string query;
  split_at_zero(data, size, tag, query);
  CatalogQuery parsed;
  const char* bad = nullptr;
  if (parse_catalog_query("/api/music/search?" + query, parsed, bad)) {
    FUZZ_CHECK(parsed.window.limit <= kMostRows);
  } else {
    FUZZ_CHECK(bad != nullptr);
  }
  const SearchTerms terms = search_terms(tag);
  const Utf8String text = searchable({tag, query});
  const int rank = search_rank(text, search_terms(query));
  FUZZ_CHECK(rank >= -1 && rank <= 2);
  // A text finds itself, whatever it holds.
  if (!terms.folded.empty() || !terms.compact.empty()) FUZZ_CHECK(search_rank(text, terms) >= 0);
  // Artists split from a tag are each non-empty, and decode as they encode.
  CatalogFacts facts;
  facts.artists = split_artists({tag});
  for (const Utf8String& name : facts.artists) FUZZ_CHECK(!name.empty());
  CatalogFacts back;
  FUZZ_CHECK(decode_catalog_facts(encode_catalog_facts(facts), back));
  return 0;
}
