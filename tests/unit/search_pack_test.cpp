// Search texts kept many to a row: packs are changed in place, and a search
// through them finds what a look at each text would.
#include "library/search_pack.h"

#include <gtest/gtest.h>

#include "library/catalog_facts.h"

namespace {

std::vector<std::int64_t> ids_found(const Utf8String& pack, const Utf8String& query) {
  const PackSearch search(search_terms(query));
  std::vector<SearchHit> hits;
  search.add_matches(pack, hits);
  std::vector<std::int64_t> ids;
  for (const SearchHit& hit : hits) ids.push_back(hit.id);
  return ids;
}

Utf8String text_of(const char* title) { return searchable({title, "", "", "", ""}); }

}  // namespace

// Entries stay in id order through changes, replacements and removals,
// and the search gives each matching track once, in that order.
TEST(SearchPack, ChangesKeepEveryEntryOnceInOrder) {
  Utf8String pack = repacked("", {{3, text_of("gamma")}, {1, text_of("alpha")}});
  EXPECT_EQ(ids_found(pack, "a"), (std::vector<std::int64_t>{1, 3}));
  pack = repacked(pack, {{0, text_of("zero alpha")},
                         {2, text_of("beta")},
                         {3, std::nullopt},
                         {7, text_of("alphabet")}});
  EXPECT_EQ(ids_found(pack, "alpha"), (std::vector<std::int64_t>{0, 1, 7}));
  EXPECT_EQ(ids_found(pack, "a"), (std::vector<std::int64_t>{0, 1, 2, 7}));
  EXPECT_TRUE(ids_found(pack, "gamma").empty());
  pack = repacked(pack, {{1, text_of("delta")}, {4, std::nullopt}});
  EXPECT_EQ(ids_found(pack, "alpha"), (std::vector<std::int64_t>{0, 7}));
  EXPECT_EQ(ids_found(pack, "delta"), (std::vector<std::int64_t>{1}));
  pack =
      repacked(pack, {{0, std::nullopt}, {1, std::nullopt}, {2, std::nullopt}, {7, std::nullopt}});
  EXPECT_TRUE(pack.empty());
}

// The ranks are search_rank's, for each form of the query: a track found by
// its pinyin as well as its text is one hit, and a query found only across
// the end of one entry and the start of the next finds neither.
TEST(SearchPack, RanksAsEachTextWouldAndNotAcrossEntries) {
  const std::vector<Utf8String> titles = {"Yue Liang",   "月亮代表我的心", "yueliang",
                                          "ends in yue", "liang starts",   "nothing"};
  PackChanges changes;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    changes[static_cast<std::int64_t>(i)] = text_of(titles[i].c_str());
  }
  const Utf8String pack = repacked("", changes);
  for (const char* query : {"yueliang", "yue liang", "liang", "yl", "月亮", "ends in yueliang"}) {
    SCOPED_TRACE(query);
    const SearchTerms terms = search_terms(query);
    std::vector<SearchHit> expected;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      const int rank = search_rank(*changes[static_cast<std::int64_t>(i)], terms);
      if (rank >= 0) expected.push_back({rank, static_cast<std::int64_t>(i)});
    }
    std::vector<SearchHit> hits;
    PackSearch(terms).add_matches(pack, hits);
    ASSERT_EQ(hits.size(), expected.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].id, expected[i].id);
      EXPECT_EQ(hits[i].rank, expected[i].rank);
    }
  }
  EXPECT_EQ(ids_found(pack, "yueliang"), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_TRUE(ids_found(pack, "ends in yueliang").empty());
}

// A pack cut short (a damaged row) is read as far as its whole entries go.
TEST(SearchPack, APackCutShortIsReadAsFarAsItsWholeEntries) {
  const Utf8String pack = repacked("", {{1, text_of("one")}, {2, text_of("one two")}});
  for (std::size_t cut = 0; cut < pack.size(); ++cut) {
    const Utf8String shorter = pack.substr(0, cut);
    const std::vector<std::int64_t> found = ids_found(shorter, "one");
    EXPECT_LE(found.size(), 1u);
    EXPECT_LE(repacked(shorter, {}).size(), shorter.size());
  }
  EXPECT_EQ(ids_found(pack.substr(0, pack.size() - 1), "one"), (std::vector<std::int64_t>{1}));
}
