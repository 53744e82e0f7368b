// The catalog the index keeps beside the tracks: albums, artists and genres
// follow every walk (a track added, changed, moved or removed), over the
// fake disk and the real SQLite database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_music_disk.h"
#include "library/catalog_facts.h"
#include "library/library_db.h"
#include "library/library_scan.h"
#include "temp_dir.h"

namespace {

// Positional aggregate: brace lists in the tests give title, artists, album, album artist, disc,
// number, genre and year in this order.
struct Tag {
  std::string title{};
  std::vector<std::string> artists{};
  std::string album{};
  std::string album_artist{};
  int disc = 0;
  int number = 0;
  std::string genre{};
  int year = 0;
};

class CatalogDb : public ::testing::Test {
 protected:
  PlatformOverride fake;
  FakeMusicDisk& disk = fake_disk();
  TempDir dir;
  LibraryDb* db = nullptr;
  ScanProgress progress;
  const LibraryDbOps& ops = library_db_ops();

  void SetUp() override {
    disk.install(fake.ops);
    // The database file lives in a per-test temporary directory, so every test starts from an
    // empty index.
    db = ops.open(dir.wide("index.db"), "test");
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override { ops.close(db); }

  // Writing the same path again with a different `modified` value stands for a file retagged on
  // disk.
  void track(const std::string& path, const Tag& tag, std::int64_t modified = 1) {
    CatalogFacts facts;
    facts.title = tag.title;
    facts.artists = tag.artists;
    facts.album = tag.album;
    facts.album_artist = tag.album_artist;
    facts.disc = tag.disc;
    facts.number = tag.number;
    // An empty genre leaves the track with no genres at all, rather than one empty genre.
    if (!tag.genre.empty()) facts.genres = {tag.genre};
    facts.year = tag.year;
    facts.duration_ms = 1000;
    disk.file(path, 1, modified);
    // One answer, at index 0: a JSON object holding only the title, plus the encoded facts;
    // album_titles and the search lambda take the title back out of that object.
    disk.answer_tracks(path,
                       {{0, "{\"title\":\"" + tag.title + "\"}", encode_catalog_facts(facts)}});
  }
  void refresh() {
    // Walks the whole fake disk from its root, with the real reader.
    ASSERT_TRUE(refresh_library(disk.full(""), db, FakeMusicDisk::reader, progress));
  }

  // "name by artist: tracks, discs" for the albums of a window, and the
  // total of the list.
  std::uint64_t total = 0;
  // Describes a window of albums and also sets the fixture's total, which tests read after the
  // call.
  std::vector<std::string> albums(const AlbumFilter& filter = {}) {
    std::vector<std::string> out;
    IndexCounts counts;
    std::vector<AlbumRow> rows;
    // Every query sits between read_begin and read_end; the counts are not used here.
    EXPECT_TRUE(ops.read_begin(db, counts));
    EXPECT_TRUE(ops.albums(db, filter, total, rows));
    ops.read_end(db);
    for (const AlbumRow& row : rows) {
      out.push_back(row.name + " by " + row.album_artist + ": " + std::to_string(row.tracks) +
                    ", " + std::to_string(row.discs));
    }
    return out;
  }
  // "letter name albums/tracks" for every artist in index order.
  std::vector<std::string> artists() {
    std::vector<std::string> out;
    IndexCounts counts;
    std::uint64_t total = 0;
    std::vector<ArtistRow> rows;
    EXPECT_TRUE(ops.read_begin(db, counts));
    // A window of 500 rows covers every artist of these small libraries.
    EXPECT_TRUE(ops.artists(db, RowWindow{0, 500}, total, rows));
    ops.read_end(db);
    for (const ArtistRow& row : rows) {
      out.push_back(std::string(1, row.letter) + " " + row.name + " " + std::to_string(row.albums) +
                    "/" + std::to_string(row.tracks));
    }
    return out;
  }
  std::vector<std::string> album_titles(std::int64_t id) {
    std::vector<std::string> objects;
    IndexCounts counts;
    EXPECT_TRUE(ops.read_begin(db, counts));
    EXPECT_TRUE(ops.album_tracks(
        db, id,
        [](void* context, const char* data, std::size_t length) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(data, length);
          return true;
        },
        &objects));
    ops.read_end(db);
    std::vector<std::string> titles;
    for (const std::string& object : objects) {
      // The +9 skips the marker "title":" itself, and the title runs to the next quote.
      const std::size_t start = object.find("\"title\":\"") + 9;
      titles.push_back(object.substr(start, object.find('"', start) - start));
    }
    return titles;
  }
  // Returns 0 when no album among the first 500 has that name.
  std::int64_t album_id(const std::string& name) {
    IndexCounts counts;
    std::uint64_t total = 0;
    std::vector<AlbumRow> rows;
    AlbumFilter filter;
    filter.window.limit = 500;
    EXPECT_TRUE(ops.read_begin(db, counts));
    EXPECT_TRUE(ops.albums(db, filter, total, rows));
    ops.read_end(db);
    for (const AlbumRow& row : rows) {
      if (row.name == name) return row.id;
    }
    return 0;
  }
};

TEST_F(CatalogDb, TracksComeTogetherAsAlbumsAndArtists) {
  disk.folder("Teresa");
  disk.folder("Teresa/Best");
  disk.folder("Teresa/Best/CD1");
  disk.folder("Teresa/Best/CD2");
  disk.folder("Mix");
  track("Teresa/Best/CD1/01.flac", {"t2", {"鄧麗君"}, "Best", "", 0, 2});
  track("Teresa/Best/CD1/02.flac", {"t1", {"鄧麗君"}, "Best", "", 0, 1});
  track("Teresa/Best/CD2/01.flac", {"t3", {"邓丽君"}, "Best", "", 0, 1});
  track("Mix/1.mp3", {"m1", {"Eminem", "Rihanna"}, "Mix", "", 0, 1});
  track("Mix/2.mp3", {"m2", {"The Beatles"}, "Mix", "", 0, 2});
  track("Mix/3.mp3", {"m3", {"周杰伦"}, "Greatest", "周杰伦", 0, 1});
  refresh();
  // Best gathers the CD1 and CD2 folders into 3 tracks on 2 discs. Mix has differing artists and
  // becomes Various Artists. Greatest has its own album name, so it is kept apart although it
  // shares the Mix folder.
  EXPECT_EQ(albums(), (std::vector<std::string>{"Best by 鄧麗君: 3, 2", "Greatest by 周杰伦: 1, 1",
                                                "Mix by Various Artists: 2, 1"}));
  // Order is disc, taken from the folder since the tags give 0, then number: t1 (CD1 #1), t2 (CD1
  // #2), t3 (CD2 #1).
  EXPECT_EQ(album_titles(album_id("Best")), (std::vector<std::string>{"t1", "t2", "t3"}));
  // 鄧麗君 and 邓丽君 count as one artist with all 3 tracks; Various Artists is listed with one album
  // and no tracks of its own.
  EXPECT_EQ(artists(),
            (std::vector<std::string>{"B The Beatles 1/1", "D 鄧麗君 1/3", "E Eminem 1/1",
                                      "R Rihanna 1/1", "V Various Artists 1/0", "Z 周杰伦 1/1"}));

  // A track moves to another album; the last track of an artist goes.
  track("Mix/2.mp3", {"m2", {"Eminem"}, "Mix", "", 0, 2}, 2);
  disk.remove("Mix/3.mp3");
  refresh();
  // With m3 gone, Greatest and 周杰伦 disappear; with The Beatles gone, the remaining Mix artists
  // share Eminem, so Mix takes Eminem as its album artist and Various Artists goes too.
  EXPECT_EQ(albums(), (std::vector<std::string>{"Best by 鄧麗君: 3, 2", "Mix by Eminem: 2, 1"}));
  EXPECT_EQ(artists(), (std::vector<std::string>{"D 鄧麗君 1/3", "E Eminem 1/2", "R Rihanna 1/1"}));
}

TEST_F(CatalogDb, ListsFilterSortAndPage) {
  disk.folder("a");
  track("a/1.flac", {"x", {"A"}, "Zeta", "A", 0, 1, "Rock", 1999});
  track("a/2.flac", {"x", {"B"}, "Alpha", "B", 0, 1, "rock", 2005});
  track("a/3.flac", {"x", {"A"}, "Mid", "A", 0, 1, "Jazz", 0});
  refresh();
  AlbumFilter by_year;
  by_year.sort = AlbumSort::year;
  // Newest year first, and the album without a year (0) last.
  EXPECT_EQ(albums(by_year),
            (std::vector<std::string>{"Alpha by B: 1, 1", "Zeta by A: 1, 1", "Mid by A: 1, 1"}));
  AlbumFilter of_a;
  of_a.artist = catalog_id(name_identity("A"));
  EXPECT_EQ(albums(of_a), (std::vector<std::string>{"Mid by A: 1, 1", "Zeta by A: 1, 1"}));
  EXPECT_EQ(total, 2u);
  AlbumFilter rock;
  // Genre identity ignores case, so "ROCK" matches both Rock and rock.
  rock.genre = catalog_id(name_identity("ROCK"));
  EXPECT_EQ(albums(rock), (std::vector<std::string>{"Alpha by B: 1, 1", "Zeta by A: 1, 1"}));
  AlbumFilter no_year;
  // Year 0 picks out albums that have no year.
  no_year.year = 0;
  EXPECT_EQ(albums(no_year), (std::vector<std::string>{"Mid by A: 1, 1"}));
  AlbumFilter second_page;
  // Offset 1, limit 1 over the default order Alpha, Mid, Zeta gives Mid, while total still counts
  // all 3.
  second_page.window = {1, 1};
  EXPECT_EQ(albums(second_page), (std::vector<std::string>{"Mid by A: 1, 1"}));
  EXPECT_EQ(total, 3u);

  IndexCounts counts;
  std::uint64_t total = 0;
  std::vector<TallyRow> rows;
  ASSERT_TRUE(ops.read_begin(db, counts));
  ASSERT_TRUE(ops.genres(db, RowWindow{0, 10}, total, rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name + " " + rows[1].name, "Jazz Rock");
  // Rock and rock are merged into one genre with 2 albums.
  EXPECT_EQ(rows[1].albums, 2);
  ASSERT_TRUE(ops.years(db, RowWindow{0, 10}, total, rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].year, 2005);
  EXPECT_EQ(rows[2].year, 0);
  AlbumRow row;
  bool found = true;
  // An unknown id is not an error: the call succeeds and reports found = false.
  EXPECT_TRUE(ops.album(db, 12345, row, found));
  EXPECT_FALSE(found);
  ops.read_end(db);
}

// Search over the index: the full-text candidates for longer queries and
// a look at every track for short ones find the same tracks, best first;
// hostile queries are only text.
TEST_F(CatalogDb, SearchFindsTracksAlbumsAndArtists) {
  disk.folder("a");
  track("a/0.flac", {"Let It Be Me", {"The Everly Brothers"}, "Hits", "", 0, 1});
  track("a/1.flac", {"月亮代表我的心", {"鄧麗君"}, "淡淡幽情", "", 0, 1});
  track("a/2.flac", {"小城故事", {"鄧麗君"}, "淡淡幽情", "", 0, 2});
  track("a/3.flac", {"Let It Be", {"The Beatles"}, "Let It Be", "", 0, 1});
  track("a/4.flac", {"Moon River", {"Audrey \"Moon\" Hepburn"}, "Moon", "", 0, 4});
  refresh();
  // Returns "found:" followed by the titles in the window; found counts every match, not just the
  // rows shown.
  const auto titles = [&](const char* query, RowWindow window = {0, 100}) {
    std::vector<std::string> objects;
    IndexCounts counts;
    std::uint64_t found = 0;
    EXPECT_TRUE(ops.read_begin(db, counts));
    EXPECT_TRUE(ops.search_tracks(
        db, search_terms(query), window, found,
        [](void* context, const char* data, std::size_t length) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(data, length);
          return true;
        },
        &objects))
        << query;
    ops.read_end(db);
    std::string out = std::to_string(found) + ":";
    for (const std::string& object : objects) {
      const std::size_t start = object.find("\"title\":\"") + 9;
      out += " " + object.substr(start, object.find('"', start) - start);
    }
    return out;
  };
  struct Case {
    const char* query;
    const char* titles;
  };
  const Case cases[] = {
      {"邓丽君", "2: 月亮代表我的心 小城故事"},  // simplified, through the full-text index
      {"丽君", "2: 月亮代表我的心 小城故事"},    // two characters: every track looked at
      {"dlj", "2: 月亮代表我的心 小城故事"},
      {"yldbwdx", "1: 月亮代表我的心"},
      {"xiao cheng", "1: 小城故事"},
      {"moon", "1: Moon River"},
      {"be", "2: Let It Be Me Let It Be"},         // both hold it: in the tree's order
      {"let it be", "2: Let It Be Let It Be Me"},  // exact before prefix
      {"", "5: Let It Be Me 月亮代表我的心 小城故事 Let It Be Moon River"},
      {"\"moon\"", "1: Moon River"},  // quotes are text
      {"moon\" OR \"", "0:"},
      {"NEAR(moon river)", "0:"},
      {"' OR 1=1 --", "0:"},
      {"*", "0:"},
      {"\xff\xfe\xfd", "0:"},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(c.query), c.titles) << c.query;
  // Offset 1, limit 2 over all five tracks gives the second and third.
  EXPECT_EQ(titles("", {1, 2}), "5: 月亮代表我的心 小城故事");
  EXPECT_EQ(titles("let", {1, 5}), "2: Let It Be");  // two prefixes, the second of them
  // A 10000-character query finds nothing, and the search still succeeds.
  EXPECT_EQ(titles(std::string(10000, 'a').c_str()), "0:");

  IndexCounts counts;
  std::uint64_t found = 0;
  std::vector<AlbumRow> albums;
  std::vector<ArtistRow> artists;
  ASSERT_TRUE(ops.read_begin(db, counts));
  // "ddyq" are the initials of the album name, and "denglijun" is the artist's name spelled out.
  ASSERT_TRUE(ops.search_albums(db, search_terms("ddyq"), {0, 10}, found, albums));
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0].name, "淡淡幽情");
  ASSERT_TRUE(ops.search_artists(db, search_terms("denglijun"), {0, 10}, found, artists));
  ASSERT_EQ(artists.size(), 1u);
  EXPECT_EQ(artists[0].name, "鄧麗君");
  ops.read_end(db);
}

}  // namespace
