#include "library/library_scan.h"

#include <gtest/gtest.h>

#include "fake_music_disk.h"
#include "library_view.h"
#include "temp_dir.h"

namespace {

class LibraryScan : public ::testing::Test {
 protected:
  PlatformOverride fake;
  FakeMusicDisk& disk = fake_disk();
  TempDir dir;
  LibraryDb* db = nullptr;
  ScanProgress progress;

  void SetUp() override {
    disk.install(fake.ops);
    db = library_db_ops().open(dir.wide("index.db"), "test");
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override { library_db_ops().close(db); }
  // Every walk keeps the index's own counts true: tracks and their bytes,
  // which whole answers are sized by.
  void refresh() {
    ASSERT_TRUE(refresh_library(disk.full(""), db, FakeMusicDisk::reader, progress));
    const LibraryView view = view_library(db);
    std::uint64_t bytes = 0;
    for (const std::string& object : view.objects) bytes += object.size();
    EXPECT_EQ(view.counts.tracks, view.objects.size());
    EXPECT_EQ(view.counts.bytes, bytes);
  }
  std::vector<std::string> paths() { return view_library(db).paths; }
  std::uint64_t generation() { return view_library(db).counts.generation; }
  std::string object(const std::string& path) {
    const LibraryView view = view_library(db);
    for (std::size_t i = 0; i < view.paths.size(); ++i) {
      if (view.paths[i] == path) return view.objects[i];
    }
    return "(none)";
  }
};

// Audio files only, in the tree's order: folders first, then files, each by
// UTF-16 code unit.
TEST_F(LibraryScan, ListsAudioFilesInTheTreesOrder) {
  disk.folder("b");
  disk.folder("a");
  disk.folder("a/Z");
  disk.folder("ab");
  disk.file("ab/0.mp3");
  disk.file("a/Z/1.opus");
  disk.file("a/x.MP3");
  disk.file("a/cover.jpg");
  disk.file("a/x.lrc");
  disk.file("Zz.wav");
  disk.file("b/notes.txt");
  disk.file("b/film.mp4");
  disk.file("0.flac");
  disk.file(".mp3");
  disk.file("\xef\xbd\x81.mp3");      // U+FF41, below a surrogate pair in UTF-8
  disk.file("\xf0\x9f\x8e\xb5.mp3");  // U+1F3B5, a surrogate pair: below it in UTF-16
  refresh();
  EXPECT_EQ(paths(), (std::vector<std::string>{"a/Z/1.opus", "a/x.MP3", "ab/0.mp3", "b/film.mp4",
                                               ".mp3", "0.flac", "Zz.wav", "\xf0\x9f\x8e\xb5.mp3",
                                               "\xef\xbd\x81.mp3"}));
  EXPECT_EQ(object("a/x.MP3"), "{\"path\":\"a/x.MP3\",\"title\":\"a/x.MP3\"}");
  EXPECT_EQ(progress.phase.load(), ScanPhase::done);
  EXPECT_EQ(progress.files.load(), 9u);
  EXPECT_EQ(progress.to_read.load(), 9u);
  EXPECT_EQ(progress.read.load(), 9u);
}

TEST_F(LibraryScan, ReadsOnlyNewAndChangedFilesAndDropsGoneOnes) {
  disk.folder("Album");
  disk.file("Album/1.flac", 100, 10);
  disk.file("Album/2.flac", 200, 20);
  disk.file("Album/3.flac", 300, 30);
  refresh();
  EXPECT_EQ(disk.read_count(), 3);
  const std::uint64_t first = generation();

  // Nothing changed: nothing read, no new generation.
  refresh();
  EXPECT_EQ(disk.read_count(), 3);
  EXPECT_EQ(generation(), first);
  EXPECT_EQ(progress.files.load(), 3u);
  EXPECT_EQ(progress.to_read.load(), 0u);

  disk.answer("Album/1.flac", "{\"title\":\"new size\"}");
  disk.answer("Album/2.flac", "{\"title\":\"new time\"}");
  disk.file("Album/1.flac", 101, 10);  // same time, new size
  disk.touch("Album/2.flac", 21);      // same size, new time
  disk.remove("Album/3.flac");
  disk.file("Album/4.flac", 400, 40);
  refresh();
  EXPECT_EQ(paths(), (std::vector<std::string>{"Album/1.flac", "Album/2.flac", "Album/4.flac"}));
  EXPECT_EQ(object("Album/1.flac"), "{\"path\":\"Album/1.flac\",\"title\":\"new size\"}");
  EXPECT_EQ(object("Album/2.flac"), "{\"path\":\"Album/2.flac\",\"title\":\"new time\"}");
  EXPECT_EQ(
      disk.reads(),
      (std::map<std::string, int>{
          {"Album/1.flac", 2}, {"Album/2.flac", 2}, {"Album/3.flac", 1}, {"Album/4.flac", 1}}));
  EXPECT_EQ(progress.to_read.load(), 3u);
  EXPECT_GT(generation(), first);

  // A folder that goes takes its files along.
  for (const char* name : {"Album/1.flac", "Album/2.flac", "Album/4.flac", "Album"})
    disk.remove(name);
  refresh();
  EXPECT_TRUE(paths().empty());
}

// The change feed: each track carries the generation that last changed it,
// a file read again to the same facts keeps its own, and a removal is kept
// until the path is listed again.
TEST_F(LibraryScan, GenerationsTellWhatChangedAndWhatWent) {
  disk.folder("A");
  disk.file("A/1.mp3", 1, 1);
  disk.file("A/2.mp3", 1, 1);
  disk.file("A/3.mp3", 1, 1);
  refresh();
  const std::uint64_t g1 = generation();
  EXPECT_EQ(view_library(db, {g1}).paths, std::vector<std::string>{});

  disk.touch("A/1.mp3", 2);  // read again, same facts: no change
  disk.answer("A/2.mp3", "{\"title\":\"two\"}");
  disk.touch("A/2.mp3", 2);
  disk.remove("A/3.mp3");
  refresh();
  const std::uint64_t g2 = generation();
  EXPECT_EQ(g2, g1 + 1);
  LibraryView delta = view_library(db, {g1});
  EXPECT_EQ(delta.paths, std::vector<std::string>{"A/2.mp3"});
  EXPECT_EQ(delta.removed, std::vector<Utf8String>{"A/3.mp3"});

  disk.file("A/3.mp3", 5, 5);
  refresh();
  delta = view_library(db, {g1});
  EXPECT_EQ(delta.paths, (std::vector<std::string>{"A/2.mp3", "A/3.mp3"}));
  EXPECT_TRUE(delta.removed.empty());
  EXPECT_EQ(view_library(db, {g2}).paths, std::vector<std::string>{"A/3.mp3"});
}

// A disc image is listed as its tracks; when its sheet comes to cut it into
// fewer, the tracks that went are removals.
TEST_F(LibraryScan, ADiscImageIsListedAsItsTracks) {
  disk.file("CD.flac", 1, 1);
  disk.answer_tracks("CD.flac", {{1, "{\"title\":\"One\"}"}, {2, "{}"}, {10, "{}"}});
  refresh();
  EXPECT_EQ(paths(), (std::vector<std::string>{"CD.flac:1", "CD.flac:2", "CD.flac:10"}));
  EXPECT_EQ(object("CD.flac:1"), "{\"path\":\"CD.flac:1\",\"title\":\"One\"}");
  const std::uint64_t g = generation();
  disk.answer_tracks("CD.flac", {{1, "{\"title\":\"One\"}"}});
  disk.touch("CD.flac", 2);
  refresh();
  const LibraryView delta = view_library(db, {g});
  EXPECT_TRUE(delta.paths.empty());
  EXPECT_EQ(delta.removed, (std::vector<Utf8String>{"CD.flac:10", "CD.flac:2"}));
}

// A link back up the walk is not entered again; a link to a folder elsewhere
// is walked like the folder, as the tree does, and its files listed under
// the link's path.
TEST_F(LibraryScan, LinkCyclesEndTheWalkThere) {
  disk.folder("a", 2);
  disk.file("a/x.mp3");
  disk.link("a/back", "a");
  disk.link("a/top", "");
  disk.folder("b", 3);
  disk.link("b/to-a", "a");
  refresh();
  EXPECT_EQ(paths(), (std::vector<std::string>{"a/x.mp3", "b/to-a/x.mp3"}));
}

TEST_F(LibraryScan, UnreadableFilesAndFoldersNeverStopTheWalk) {
  disk.folder("A");
  disk.file("A/bad.mp3", 5, 5);
  disk.file("A/good.mp3");
  disk.file("A/odd.mp3");
  disk.answer("A/odd.mp3", "not an object");  // never trusted into the answer
  disk.file("A/img.flac");
  disk.answer_tracks("A/img.flac", {{2, "{}"}, {1, "{}"}});  // out of order: not trusted either
  disk.link("A/locked", "missing");                          // cannot be listed
  disk.file("A/gone.mp3");
  disk.unstampable("A/gone.mp3");  // listed, but cannot be looked at
  disk.fail_reading("A/bad.mp3");
  disk.fail_reading("A/gone.mp3");
  refresh();
  EXPECT_EQ(paths(), (std::vector<std::string>{"A/bad.mp3", "A/gone.mp3", "A/good.mp3",
                                               "A/img.flac", "A/odd.mp3"}));
  EXPECT_EQ(object("A/bad.mp3"), "{\"path\":\"A/bad.mp3\"}");
  EXPECT_EQ(object("A/gone.mp3"), "{\"path\":\"A/gone.mp3\"}");
  EXPECT_EQ(object("A/odd.mp3"), "{\"path\":\"A/odd.mp3\"}");
  EXPECT_EQ(object("A/img.flac"), "{\"path\":\"A/img.flac\"}");
  EXPECT_EQ(object("A/good.mp3"), "{\"path\":\"A/good.mp3\",\"title\":\"A/good.mp3\"}");

  // A file that could not be read is not tried again while it stays as it
  // was; one whose stamp cannot be taken is, but the same result again is no
  // change.
  const std::uint64_t g = generation();
  refresh();
  EXPECT_EQ(generation(), g);
  EXPECT_EQ(disk.reads(), (std::map<std::string, int>{{"A/bad.mp3", 1},
                                                      {"A/gone.mp3", 2},
                                                      {"A/good.mp3", 1},
                                                      {"A/img.flac", 1},
                                                      {"A/odd.mp3", 1}}));
}

TEST_F(LibraryScan, AFileThatChangesWhileReadIsReadAgain) {
  disk.file("moving.ogg", 10, 1);
  disk.file("still.ogg", 10, 1);
  disk.change_while_reading("moving.ogg");
  refresh();
  refresh();
  EXPECT_EQ(disk.reads(), (std::map<std::string, int>{{"moving.ogg", 2}, {"still.ogg", 1}}));
}

// Two and three readers: every file read once, the index in the tree's order
// as with one, and the counts kept as files come and go.
TEST_F(LibraryScan, SeveralReadersReadEachFileOnceAndKeepTheOrder) {
  disk.folder("A");
  std::vector<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "A/" + std::to_string(1000 + i) + ".mp3";
    disk.file(name, 1, 1);
    expected.push_back(name);
  }
  for (const unsigned readers : {2u, 3u}) {
    SCOPED_TRACE(readers);
    for (const std::string& name : expected) disk.touch(name, readers);
    const int before = disk.read_count();
    ASSERT_TRUE(refresh_library(disk.full(""), db, FakeMusicDisk::reader, progress, readers));
    EXPECT_EQ(paths(), expected);
    EXPECT_EQ(disk.read_count() - before, 600);
    EXPECT_LE(disk.max_concurrent_reads(), static_cast<int>(readers));
    EXPECT_EQ(progress.read.load(), 600u);
    const IndexCounts counts = view_library(db).counts;
    EXPECT_EQ(counts.files, 600u);
    EXPECT_EQ(counts.tracks, 600u);
  }
  for (int i = 0; i < 100; ++i) disk.remove("A/" + std::to_string(1000 + i) + ".mp3");
  ASSERT_TRUE(refresh_library(disk.full(""), db, FakeMusicDisk::reader, progress, 2));
  EXPECT_EQ(view_library(db).counts.files, 500u);
}

TEST_F(LibraryScan, AMissingMusicDirectoryIsAnEmptyLibrary) {
  disk.file("old.mp3");
  refresh();
  ASSERT_EQ(paths().size(), 1u);
  ASSERT_TRUE(refresh_library(u"nowhere", db, FakeMusicDisk::reader, progress));
  EXPECT_TRUE(paths().empty());
}

}  // namespace
