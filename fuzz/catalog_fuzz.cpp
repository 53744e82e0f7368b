// The catalog's handling of what a page sends and what tags say: the
// query's parameters, folding and search forms of any bytes, matching, and
// the packs the tracks' texts are kept in (any bytes as a pack, as a
// damaged row would be; and a pack of texts finds what each text would).
// Input: a tag's text, a zero byte, then a request target's query.
#include "catalog/catalog_query.h"
#include "check.h"
#include "library/catalog_facts.h"
#include "library/search_pack.h"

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
  // A pack of texts made from the input: the search finds each text that
  // search_rank finds, with its rank, and nothing from the pack's framing.
  const SearchTerms asked = search_terms(query);
  const std::vector<Utf8String> texts = {text, searchable({query}), searchable({tag}),
                                         searchable({tag + query})};
  PackChanges changes;
  for (std::size_t i = 0; i < texts.size(); ++i) changes[static_cast<std::int64_t>(i)] = texts[i];
  const Utf8String pack = repacked("", changes);
  std::vector<SearchHit> hits;
  PackSearch(asked).add_matches(pack, hits);
  std::size_t next = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int expected = search_rank(texts[i], asked);
    if (expected < 0) continue;
    FUZZ_CHECK(next < hits.size());
    FUZZ_CHECK(hits[next].id == static_cast<std::int64_t>(i) && hits[next].rank == expected);
    ++next;
  }
  FUZZ_CHECK(next == hits.size());
  // The input's own bytes as a pack: read as far as its whole entries go.
  hits.clear();
  PackSearch(asked).add_matches(tag, hits);
  for (const SearchHit& hit : hits) FUZZ_CHECK(hit.rank >= 0 && hit.rank <= 2);
  FUZZ_CHECK(repacked(tag, {}).size() <= tag.size());
  // Artists split from a tag are each non-empty, and decode as they encode.
  CatalogFacts facts;
  facts.artists = split_artists({tag});
  for (const Utf8String& name : facts.artists) FUZZ_CHECK(!name.empty());
  CatalogFacts back;
  FUZZ_CHECK(decode_catalog_facts(encode_catalog_facts(facts), back));
  return 0;
}
