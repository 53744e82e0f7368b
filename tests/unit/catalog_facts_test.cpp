// How tracks become artists and albums: splitting artist tags, disc
// folders, album keys and album summaries, each a table of real cases.
#include "library/catalog_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "track/track_info.h"

namespace {

using Names = std::vector<Utf8String>;

// Ampersands and commas stay inside names. 、, ；, ; and slashes split, except inside "AC/DC". feat.
// and ft. split whatever their case, while a lone "Featuring" stays a name. Repeats that differ
// only in case or width keep their first form, and text that is only separators gives no names.
TEST(CatalogFacts, ArtistTagsGiveOneNameEach) {
  struct Case {
    Names values;
    Names names;
  };
  const Case cases[] = {
      {{"Simon & Garfunkel"}, {"Simon & Garfunkel"}},
      {{"Crosby, Stills, Nash & Young"}, {"Crosby, Stills, Nash & Young"}},
      {{"周杰伦、费玉清"}, {"周杰伦", "费玉清"}},
      {{"周杰伦；温岚"}, {"周杰伦", "温岚"}},
      {{"A; B ;C"}, {"A", "B", "C"}},
      {{"Daft Punk/Pharrell Williams"}, {"Daft Punk", "Pharrell Williams"}},
      {{"王菲／陈奕迅"}, {"王菲", "陈奕迅"}},
      {{"AC/DC"}, {"AC/DC"}},
      {{"AC/DC / Bon Scott"}, {"AC/DC", "Bon Scott"}},
      {{"Eminem feat. Rihanna"}, {"Eminem", "Rihanna"}},
      {{"Eminem Feat. Rihanna ft. Dido"}, {"Eminem", "Rihanna", "Dido"}},
      {{"Featuring"}, {"Featuring"}},
      {{"Artist A", "Artist B"}, {"Artist A", "Artist B"}},  // a multi-valued tag
      {{"A", "a", "Ａ"}, {"A"}},                             // repeats, in any form
      {{" ; /、"}, {}},
      {{"　王菲　"}, {"王菲"}},
  };
  for (const Case& c : cases) {
    // The failure message names the first tag value, or nothing for an empty list.
    EXPECT_EQ(split_artists(c.values), c.names) << (c.values.empty() ? "" : c.values.front());
  }
}

TEST(CatalogFacts, ATracksFactsKeepEveryValueOfItsOwnTag) {
  TrackInfo info;
  info.artist = "Artist A";
  info.artists = {"Artist A", "Artist B"};
  info.genre = "Rock";
  info.genres = {"Rock", "Pop; Jazz"};
  info.compilation = true;
  info.track = 3;
  info.disc = -1;
  // While the single artist is one of the list's names, the whole list is used; genres come from
  // the list, each value split on ';'.
  EXPECT_EQ(catalog_facts(info).artists, (Names{"Artist A", "Artist B"}));
  EXPECT_EQ(catalog_facts(info).genres, (Names{"Rock", "Pop", "Jazz"}));
  EXPECT_TRUE(catalog_facts(info).compilation);
  EXPECT_EQ(catalog_facts(info).number, 3);
  // A negative disc becomes 0.
  EXPECT_EQ(catalog_facts(info).disc, 0);
  // A disc image's track names its own performer: the image's list is not its.
  info.artist = "Performer of track 2";
  EXPECT_EQ(catalog_facts(info).artists, (Names{"Performer of track 2"}));
}

TEST(CatalogFacts, DiscFoldersAreOneAlbum) {
  struct Case {
    const char* folder;
    int disc;
  };
  const Case cases[] = {{"CD1", 1},       {"cd 2", 2},   {"Disc 2", 2}, {"DISK_03", 3},
                        {"disc-10", 10},  {"CD", 0},     {"CDs", 0},    {"Discography", 0},
                        {"CD1 extra", 0}, {"ＣＤ２", 2}, {"Album", 0}};
  // A disc folder is CD, Disc or Disk, in any case or width, an optional space, '_' or '-', then
  // digits; a bare "CD", a plural, or a trailing word gives 0.
  for (const Case& c : cases) EXPECT_EQ(disc_of_folder(c.folder), c.disc) << c.folder;
  // The disc folder and the file name are stripped off; a file at the root or directly under a
  // root disc folder gets "".
  EXPECT_EQ(album_folder("Artist/Album/CD1/01.flac"), "Artist/Album");
  EXPECT_EQ(album_folder("Artist/Album/01.flac"), "Artist/Album");
  EXPECT_EQ(album_folder("CD2/01.flac"), "");
  EXPECT_EQ(album_folder("01.flac"), "");
}

// Builds facts with only album, album artist, artists, disc and compilation set; every other field
// keeps its default.
CatalogFacts facts(const char* album, const char* album_artist, Names artists, int disc = 0,
                   bool compilation = false) {
  CatalogFacts f;
  f.album = album;
  f.album_artist = album_artist;
  f.artists = std::move(artists);
  f.disc = disc;
  f.compilation = compilation;
  return f;
}

TEST(CatalogFacts, TracksOfOneAlbumShareItsKeyAndOthersDoNot) {
  struct Case {
    const char* what;
    Utf8String path_a;
    CatalogFacts a;
    Utf8String path_b;
    CatalogFacts b;
    bool same;
  };
  const Case cases[] = {
      {"two discs in one folder", "X/A/1.flac", facts("A", "X", {"X"}, 1), "X/A/2.flac",
       facts("A", "X", {"X"}, 2), true},
      {"two discs in two folders, no album artist", "X/A/CD1/1.flac", facts("A", "", {"X"}),
       "X/A/CD2/1.flac", facts("A", "", {"X"}), true},
      {"one album artist in two folders", "X/A (1)/1.flac", facts("A", "X", {"X"}),
       "X/A (2)/1.flac", facts("A", "X", {"Y"}), true},
      {"the same name by two album artists", "Mix/1.flac", facts("Greatest Hits", "X", {"X"}),
       "Mix/2.flac", facts("Greatest Hits", "Y", {"Y"}), false},
      {"the same name in two folders, no album artist", "X/Hits/1.flac",
       facts("Greatest Hits", "", {"X"}), "Y/Hits/1.flac", facts("Greatest Hits", "", {"Y"}),
       false},
      {"a compilation in two folders", "Now/CD1/1.flac", facts("Now 50", "", {"X"}, 0, true),
       "Other/1.flac", facts("Now 50", "", {"Y"}, 0, true), true},
      {"traditional and simplified album artist", "a/1.flac", facts("十年", "鄧麗君", {}),
       "b/1.flac", facts("十年", "邓丽君", {}), true},
      {"no album name: the folder", "X/Loose/1.mp3", facts("", "", {"X"}), "X/Loose/2.mp3",
       facts("", "", {"Y"}), true},
      {"no album name, two folders", "X/Loose/1.mp3", facts("", "", {"X"}), "X/Other/2.mp3",
       facts("", "", {"X"}), false},
  };
  for (const Case& c : cases) {
    // Only equality of the grouping keys is compared, never their content.
    EXPECT_EQ(album_grouping(c.path_a, c.a) == album_grouping(c.path_b, c.b), c.same) << c.what;
  }
}

TEST(CatalogFacts, AnAlbumIsSummedUpFromItsTracks) {
  struct Case {
    const char* what;
    std::vector<AlbumMember> members;
    const char* name;
    const char* album_artist;
    int discs;
  };
  const Case cases[] = {
      {"one artist, no album artist",
       {{"X/A/1.flac", facts("A", "", {"X"})}, {"X/A/2.flac", facts("A", "", {"X", "Guest"})}},
       "A",
       "X",
       1},
      {"artists differ",
       {{"V/1.mp3", facts("A", "", {"X"})}, {"V/2.mp3", facts("A", "", {"Y"})}},
       "A",
       "Various Artists",
       1},
      {"marked a compilation",
       {{"V/1.mp3", facts("A", "", {"X"}, 0, true)}, {"V/2.mp3", facts("A", "", {"X"}, 0, true)}},
       "A",
       "Various Artists",
       1},
      {"its own album artist",
       {{"V/1.mp3", facts("A", "Z", {"X"})}, {"V/2.mp3", facts("A", "Z", {"Y"})}},
       "A",
       "Z",
       1},
      {"discs by folder",
       {{"X/A/CD1/1.flac", facts("A", "", {"X"})}, {"X/A/CD2/1.flac", facts("A", "", {"X"})}},
       "A",
       "X",
       2},
      {"no album name", {{"X/Loose/1.mp3", facts("", "", {"X"})}}, "Loose", "X", 1},
      {"no artist at all", {{"1.mp3", facts("", "", {})}}, "", "", 1},
  };
  for (const Case& c : cases) {
    // Tracks, cover and discs are checked for every case: tracks is the member count and cover is
    // the first member's path.
    const AlbumSummary album = summarize_album(c.members);
    EXPECT_EQ(album.name, c.name) << c.what;
    EXPECT_EQ(album.album_artist, c.album_artist) << c.what;
    EXPECT_EQ(album.discs, c.discs) << c.what;
    EXPECT_EQ(album.tracks, static_cast<int>(c.members.size())) << c.what;
    EXPECT_EQ(album.cover, c.members.front().path) << c.what;
  }
  std::vector<AlbumMember> members = {{"a/1.flac", facts("A", "", {"X"})},
                                      {"a/2.flac", facts("A", "", {"Y"})}};
  members[0].facts.genres = {"Rock"};
  members[1].facts.genres = {"rock", "Pop"};
  members[0].facts.year = 1999;
  members[1].facts.year = 2001;
  members[0].facts.duration_ms = 1000;
  members[1].facts.duration_ms = 2500;
  members[0].facts.lossless = true;
  const AlbumSummary album = summarize_album(members);
  // Genres are merged without regard to case, keeping the first form and the order they are met;
  // artists are the union, X then Y.
  EXPECT_EQ(album.genres, (Names{"Rock", "Pop"}));
  EXPECT_EQ(album.artists, (Names{"X", "Y"}));
  // Of 1999 and 2001 the album takes 2001; the durations add up to 1000 + 2500 = 3500.
  EXPECT_EQ(album.year, 2001);
  EXPECT_EQ(album.duration_ms, 3500);
  // Only one of the two tracks is lossless, so the album is not.
  EXPECT_FALSE(album.lossless);
}

}  // namespace

namespace {

// A track's fields (title, artists, album artist, album, composer) against
// queries as people type them, in several scripts.
TEST(CatalogFacts, QueriesMatchAndRankInAnyScript) {
  // The fields go in this order: title, artist, album artist, album, composer. The rank is 0 for a
  // whole field, 1 for a prefix, 2 for a substring and -1 for no match, matching through
  // simplified and traditional forms, pinyin, initials and full-width forms.
  const Utf8String teresa =
      searchable({"月亮代表我的心", "鄧麗君", "鄧麗君", "淡淡幽情", "翁清溪"});
  const Utf8String beatles =
      searchable({"Let It Be", "The Beatles", "", "Let It Be (Remastered)", "Lennon-McCartney"});
  const Utf8String japanese =
      searchable({"さくら（独唱）", "森山直太朗", "", "乾いた唄は魚の餌にちょうどいい", ""});
  const Utf8String wide = searchable({"ＬＯＶＥ　ＳＯＮＧ", "", "", "", ""});
  struct Case {
    const Utf8String* text;
    const char* query;
    int rank;
  };
  const Case cases[] = {
      {&teresa, "邓丽君", 0},  // simplified finds traditional, a whole field
      {&teresa, "鄧麗君", 0},      {&teresa, "丽君", 2},       // a substring
      {&teresa, "月亮", 1},                                    // a prefix of the title
      {&teresa, "dlj", 0},                                     // initials of a whole field
      {&teresa, "DLJ", 0},         {&teresa, "denglijun", 0},  // pinyin spelled out
      {&teresa, "deng li jun", 0}, {&teresa, "yldbwdx", 0},      {&teresa, "yueliang", 1},
      {&teresa, "liang", 2},       {&teresa, "zhou", -1},        {&beatles, "let it be", 0},
      {&beatles, "LET", 1},        {&beatles, "beatles", 2},  // "the beatles" holds it
      {&beatles, "mccartney", 2},                             // the composer
      {&beatles, "remastered", 2}, {&beatles, "libtb", -1},      {&beatles, "\"", -1},
      {&japanese, "さくら", 1},    {&japanese, "直太朗", 2},     {&japanese, "魚の餌", 2},
      {&wide, "love song", 0},                                    // full-width forms
      {&wide, "ｌｏｖｅ", 1},      {&teresa, "' OR 1=1 --", -1},  // SQL is just text
      {&teresa, "NEAR(a b)", -1},  {&teresa, "\xff\xfe", -1},     // ill-formed UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search_rank(*c.text, search_terms(c.query)), c.rank) << c.query;
  }
  // Bytes the kept text uses between its fields, in a tag and in a query.
  EXPECT_EQ(search_rank(searchable({"a\x1e" "b\x1f" "c"}), search_terms("a\x1e" "b\x1f" "c")), 0);
  // folded lowercases the query and trims its ends but keeps the inner double space; compact drops
  // the spaces, and it is empty when the query mixes scripts.
  EXPECT_EQ(search_terms("  Deng  Li ").folded, "deng  li");
  EXPECT_EQ(search_terms("  Deng  Li ").compact, "dengli");
  EXPECT_EQ(search_terms("鄧 li").compact, "");
}

}  // namespace
