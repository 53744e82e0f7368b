#include "library/library_route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <new>
#include <regex>
#include <stdexcept>
#include <thread>

#include "answers.h"
#include "fake_music_disk.h"
#include "library/library_reader.h"
#include "service/paths.h"
#include "temp_dir.h"
#include "track/tag_reader.h"

namespace {

using namespace std::chrono_literals;

class LibraryRoute : public ::testing::Test {
 protected:
  PlatformOverride fake;
  FakeMusicDisk& disk = fake_disk();
  TempDir dir;
  std::vector<std::shared_ptr<Library>> made;

  void SetUp() override { disk.install(fake.ops); }
  void TearDown() override {
    disk.release_reads();
    for (const auto& library : made) wait_for_library_scan(*library);
  }
  WideString index_file() const { return dir.wide("index.db"); }
  std::shared_ptr<Library> library(unsigned wait_ms = 10000) {
    LibrarySettings settings;
    settings.music_directory = disk.full("");
    settings.database_file = index_file();
    settings.reader = FakeMusicDisk::reader;
    settings.wait_ms = wait_ms;
    made.push_back(make_library(settings));
    return made.back();
  }
  void album() {
    disk.folder("Album");
    disk.file("Album/1.flac", 10, 1);
    disk.file("Album/2.flac", 20, 2);
  }
};

// The generation is the database's own count, begun at the time it was
// made: compared as a number where it matters, and as "G" in whole bodies.
std::string plain(const std::string& body) {
  return std::regex_replace(body, std::regex("\"generation\":[0-9]+"), "\"generation\":G");
}
std::uint64_t generation_of(const std::string& body) {
  const auto at = body.find("\"generation\":");
  return at == std::string::npos ? 0 : std::stoull(body.substr(at + 13));
}

const std::string kAlbum =
    "\"tracks\":[{\"path\":\"Album/1.flac\",\"title\":\"Album/1.flac\"},"
    "{\"path\":\"Album/2.flac\",\"title\":\"Album/2.flac\"}]}";

TEST_F(LibraryRoute, AnswersTheWholeLibraryOnceScanned) {
  album();
  const auto l = library();
  LibraryAnswer answer = answer_library(l);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"done\",\"files\":2,\"toRead\":2,\"read\":2,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G," +
                kAlbum);
  answer = answer_library(l);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"done\",\"files\":2,\"toRead\":0,\"read\":0,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G," +
                kAlbum);
  EXPECT_EQ(disk.read_count(), 2);
}

// A disc image's tracks stand in its place, each counted as a track, and
// the image survives in the index as its tracks.
TEST_F(LibraryRoute, ADiscImageIsListedAndCountedAsItsTracks) {
  album();
  disk.file("Album/Disc.flac", 30, 3);
  disk.answer_tracks("Album/Disc.flac", {{1, "{\"title\":\"One\"}"}, {2, "{\"title\":\"Two\"}"}});
  const std::string tracks =
      "\"tracks\":[{\"path\":\"Album/1.flac\",\"title\":\"Album/1.flac\"},"
      "{\"path\":\"Album/2.flac\",\"title\":\"Album/2.flac\"},"
      "{\"path\":\"Album/Disc.flac:1\",\"title\":\"One\"},"
      "{\"path\":\"Album/Disc.flac:2\",\"title\":\"Two\"}]}";
  const auto l = library();
  EXPECT_EQ(plain(answer_library(l).body),
            "{\"scan\":{\"state\":\"done\",\"files\":3,\"toRead\":3,\"read\":3,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G," +
                tracks);
  EXPECT_EQ(library_status(l).tracks, 4u);
  wait_for_library_scan(*l);
  const auto again = library();
  EXPECT_EQ(plain(answer_library(again).body),
            "{\"scan\":{\"state\":\"done\",\"files\":3,\"toRead\":0,\"read\":0,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G," +
                tracks);
}

// A walk that takes longer than a call waits: the call answers 202 with what
// the index holds (nothing yet) and the progress, the walk goes on, and a
// later call gets the result. One walk at a time, however many calls.
TEST_F(LibraryRoute, ASlowScanIsAnsweredWithProgress) {
  album();
  disk.hold_reads();
  const auto l = library(50);
  LibraryAnswer answer = answer_library(l);
  EXPECT_EQ(answer.status, 202);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"reading\",\"files\":2,\"toRead\":2,\"read\":0,\"walk\":"
            "\"full\",\"watch\":\"none\"},"
            "\"generation\":G,\"tracks\":[]}");
  std::vector<std::future<LibraryAnswer>> calls;
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return answer_library(l); }));
  for (auto& call : calls) EXPECT_EQ(call.get().status, 202);
  EXPECT_EQ(disk.max_concurrent_reads(), 1);
  disk.release_reads();
  // Each call walks again (there is no watcher) and waits 50 ms for it: on
  // a busy machine that walk may answer 202 too, so the call is repeated
  // until one is answered in full.
  for (int i = 0; i < 100; ++i) {
    wait_for_library_scan(*l);
    answer = answer_library(l);
    if (answer.status != 202) break;
  }
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.substr(answer.body.find("\"tracks\"")), kAlbum);
  // Every call made during the first scan was covered by one more, and
  // nothing was read twice.
  EXPECT_EQ(disk.read_count(), 2);
}

// While a walk runs, the answer holds what the index held at the call: no
// file half-read.
TEST_F(LibraryRoute, ACallDuringAWalkSeesWhatTheIndexHolds) {
  album();
  const auto l = library(50);
  answer_library(l);
  wait_for_library_scan(*l);  // the album is in the index
  disk.file("Album/3.flac", 30, 3);
  disk.hold_reads();
  const LibraryAnswer answer = answer_library(l);
  EXPECT_EQ(answer.status, 202);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"reading\",\"files\":3,\"toRead\":1,\"read\":0,\"walk\":"
            "\"full\",\"watch\":\"none\"},"
            "\"generation\":G," +
                kAlbum);
}

// A call made while a scan runs may have changed what that scan already
// walked past: it gets its answer from a scan that started after it.
TEST_F(LibraryRoute, ACallIsCoveredByAScanThatStartedAfterIt) {
  album();
  disk.hold_reads();
  const auto l = library();
  auto before = std::async(std::launch::async, [&] { return answer_library(l); });
  while (disk.waiting_reads() == 0) std::this_thread::sleep_for(1ms);  // walked, now reading
  disk.file("Album/3.flac", 30, 3);
  auto after = std::async(std::launch::async, [&] { return answer_library(l); });
  while (waiting_library_calls(*l) < 2) std::this_thread::yield();  // the second call has asked
  disk.release_reads();
  const LibraryAnswer first = before.get();
  const LibraryAnswer second = after.get();
  // The first may already see the second scan's result: never an older one.
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  EXPECT_NE(second.body.find("Album/3.flac"), std::string::npos) << second.body;
}

TEST_F(LibraryRoute, TheIndexSurvivesARestart) {
  album();
  ASSERT_EQ(answer_library(library()).status, 200);
  wait_for_library_scan(*made.back());

  // The next run reads nothing it already knows.
  disk.install(fake.ops);
  album();
  disk.file("Album/3.flac", 30, 3);
  const LibraryAnswer answer = answer_library(library());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(disk.reads(), (std::map<std::string, int>{{"Album/3.flac", 1}}));
  EXPECT_NE(answer.body.find("{\"path\":\"Album/1.flac\",\"title\":\"Album/1.flac\"}"),
            std::string::npos);
}

TEST_F(LibraryRoute, ADamagedDatabaseIsMovedAsideAndRebuilt) {
  album();
  write_file(dir.path / "index.db", "SQLite format 3\0\xff\xfe garbage");
  const auto l = library();
  const LibraryAnswer answer = answer_library(l);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"done\",\"files\":2,\"toRead\":2,\"read\":2,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G," +
                kAlbum);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "index.db.damaged"));
}

// Pages in tree order, each saying the total; past the end, an empty page.
TEST_F(LibraryRoute, PagesTheTracks) {
  album();
  disk.file("Album/3.flac", 30, 3);
  const auto l = library();
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
      {0, 2,
       "[{\"path\":\"Album/1.flac\",\"title\":\"Album/1.flac\"},"
       "{\"path\":\"Album/2.flac\",\"title\":\"Album/2.flac\"}]"},
      {2, 2, "[{\"path\":\"Album/3.flac\",\"title\":\"Album/3.flac\"}]"},
      {1, 0, "[]"},
      {3, 10, "[]"},
      {UINT64_MAX, 1, "[]"},
  };
  for (const auto& [offset, limit, tracks] : cases) {
    LibraryQuery query;
    query.paged = true;
    query.offset = offset;
    query.limit = limit;
    const LibraryAnswer answer = answer_library(l, query);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(
        plain(answer.body),
        "{\"scan\":{\"state\":\"done\",\"files\":3,\"toRead\":" +
            std::string(offset == 0 ? "3,\"read\":3" : "0,\"read\":0") +
            ",\"walk\":\"full\",\"watch\":\"none\"},\"generation\":G,\"total\":3,\"offset\":" +
            std::to_string(offset) + ",\"tracks\":" + tracks + "}");
  }
}

// The change feed: what changed after a generation and what went; a
// generation the index cannot answer from is answered in full.
TEST_F(LibraryRoute, TheChangeFeedAnswersTheDelta) {
  album();
  const auto l = library();
  const std::uint64_t g = generation_of(answer_library(l).body);
  ASSERT_GT(g, 0u);
  disk.remove("Album/1.flac");
  disk.file("Album/3.flac", 30, 3);
  LibraryQuery query;
  query.feed = true;
  query.since = g;
  LibraryAnswer answer = answer_library(l, query);
  EXPECT_EQ(answer.status, 200);
  const std::uint64_t next = generation_of(answer.body);
  EXPECT_GT(next, g);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"done\",\"files\":2,\"toRead\":1,\"read\":1,\"walk\":\"full\","
            "\"watch\":\"none\"},"
            "\"generation\":G,\"since\":" +
                std::to_string(g) +
                ",\"full\":false,\"tracks\":[{\"path\":\"Album/3.flac\",\"title\":"
                "\"Album/3.flac\"}],\"removed\":[\"Album/1.flac\"]}");
  query.since = next;
  EXPECT_NE(answer_library(l, query).body.find("\"full\":false,\"tracks\":[],\"removed\":[]}"),
            std::string::npos);
  for (const std::uint64_t unknown : {std::uint64_t{0}, std::uint64_t{1}, next + 1}) {
    query.since = unknown;
    answer = answer_library(l, query);
    EXPECT_NE(answer.body.find("\"full\":true,\"tracks\":[{\"path\":\"Album/2.flac\","),
              std::string::npos)
        << answer.body;
    EXPECT_NE(answer.body.find("\"removed\":[]}"), std::string::npos);
  }
}

TEST(LibraryQueryParse, ReadsOffsetLimitAndSince) {
  LibraryQuery query;
  const char* bad = nullptr;
  ASSERT_TRUE(parse_library_query("/api/music/library", query, bad));
  EXPECT_FALSE(query.paged);
  EXPECT_FALSE(query.feed);
  ASSERT_TRUE(parse_library_query("/api/music/library?offset=10&limit=5&since=7", query, bad));
  EXPECT_TRUE(query.paged);
  EXPECT_EQ(query.offset, 10u);
  EXPECT_EQ(query.limit, 5u);
  EXPECT_TRUE(query.feed);
  EXPECT_EQ(query.since, 7u);
  ASSERT_TRUE(parse_library_query("/api/music/library?limit=5", query, bad));
  EXPECT_TRUE(query.paged);
  EXPECT_EQ(query.offset, 0u);
  for (const char* target :
       {"/api/music/library?offset=-1", "/api/music/library?limit=1e3",
        "/api/music/library?since=%31x", "/api/music/library?limit=99999999999999999999"}) {
    EXPECT_FALSE(parse_library_query(target, query, bad)) << target;
  }
}

TEST_F(LibraryRoute, WithoutAThreadTheCallScansItself) {
  album();
  fake.ops.start_thread = [](void (*)(void*), void*) { return false; };
  const LibraryAnswer answer = answer_library(library(0));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.substr(answer.body.find("\"tracks\"")), kAlbum);
}

// A database that fails a write keeps what it held: the call is answered
// from it as failed, and the next call walks again.
TEST_F(LibraryRoute, AFailingDatabaseIsAnsweredFromWhatItHolds) {
  album();
  static bool failing = false;
  static LibraryDbOps ops;
  ops = sqlite_library_db_ops();
  ops.commit = [](LibraryDb* db) { return !failing && sqlite_library_db_ops().commit(db); };
  set_library_db_ops(&ops);
  failing = false;
  const auto l = library();
  ASSERT_EQ(answer_library(l).status, 200);
  disk.file("Album/3.flac", 30, 3);
  failing = true;
  LibraryAnswer answer = answer_library(l);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"failed\",\"files\":2,\"toRead\":0,\"read\":0,\"walk\":\"full\","
            "\"watch\":\"none\"},"
            "\"generation\":G," +
                kAlbum);
  failing = false;
  answer = answer_library(l);
  wait_for_library_scan(*l);
  set_library_db_ops(nullptr);
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("Album/3.flac"), std::string::npos);
}

// Nothing a reader meets in one file ends the scan, let alone the service:
// a reader that throws leaves that file listed with no facts, as a broken
// file is. A scan that throws as a whole is answered as failed, keeps the
// last complete index, and the next call scans again.
TEST_F(LibraryRoute, ExceptionsInAScanNeverEndTheService) {
  album();
  LibrarySettings settings;
  settings.music_directory = disk.full("");
  settings.database_file = index_file();
  settings.reader = [](const TrackSource& source, std::vector<ReadTrack>& tracks) -> bool {
    if (source.full_path.find(u"2.flac") != WideString::npos) throw std::bad_alloc();
    return FakeMusicDisk::reader(source, tracks);
  };
  made.push_back(make_library(settings));
  const auto l = made.back();
  LibraryAnswer answer = answer_library(l);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"done\",\"files\":2,\"toRead\":2,\"read\":2,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G,"
            "\"tracks\":[{\"path\":\"Album/1.flac\",\"title\":\"Album/1.flac\"},"
            "{\"path\":\"Album/2.flac\"}]}");

  static bool walk_fails = false;
  static bool (*real_listing)(const WideString&, std::vector<DirectoryEntry>&) = nullptr;
  walk_fails = true;
  real_listing = fake.ops.list_directory;
  fake.ops.list_directory = [](const WideString& directory, std::vector<DirectoryEntry>& entries) {
    if (walk_fails) throw std::runtime_error("the walk broke");
    return real_listing(directory, entries);
  };
  disk.file("Album/3.flac", 30, 3);
  answer = answer_library(l);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(plain(answer.body.substr(0, answer.body.find("\"tracks\""))),
            "{\"scan\":{\"state\":\"failed\",\"files\":2,\"toRead\":0,\"read\":0,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G,");
  EXPECT_NE(answer.body.find("Album/1.flac"), std::string::npos);
  walk_fails = false;
  answer = answer_library(l);
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("Album/3.flac"), std::string::npos) << answer.body;
}

// The same through the service's own reader: a tag reader that throws (as
// TagLib may, out of memory on a crafted file) leaves that file listed with
// no facts.
TEST_F(LibraryRoute, ATagReaderThatThrowsLeavesTheFileUnread) {
  album();
  static const TagReaderOps kThrowing = {
      [](const WideString&, TrackInfo&) -> bool { throw std::bad_alloc(); },
      [](const WideString&, std::string&) -> bool { throw std::bad_alloc(); },
      [](const WideString&, Utf8String&, Utf8String&) -> bool { throw std::bad_alloc(); },
  };
  set_tag_reader_ops(&kThrowing);
  LibrarySettings settings;
  settings.music_directory = disk.full("");
  settings.database_file = index_file();
  settings.reader = read_library_track;
  made.push_back(make_library(settings));
  const LibraryAnswer answer = answer_library(made.back());
  set_tag_reader_ops(nullptr);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(plain(answer.body),
            "{\"scan\":{\"state\":\"done\",\"files\":2,\"toRead\":2,\"read\":2,\"walk\":\"full\","
            "\"watch\":\"none\"},\"generation\":G,"
            "\"tracks\":[{\"path\":\"Album/1.flac\"},{\"path\":\"Album/2.flac\"}]}");
}

// The route over the real disk: the index goes to the base directory, never
// among the documents, and the answer is the common JSON one.
TEST(LibraryRouteOnDisk, AnswersAndKeepsTheIndexInTheBaseDirectory) {
  TempDir dir;
  PlatformOverride fake;
  use_scripted_peer(fake.ops);
  set_service_directories(dir.path.u16string());
  // An earlier build's index file goes once the database is there.
  write_file(dir.path / "TessavinServer-library.dat", "tessavin-library-index 2 1.0\n");
  const HttpRequest request{"GET", "/api/music/library", "/api/music/library", "GET x", ""};
  handle_music_library(kFakeSocket, request);
  const std::uint64_t g = generation_of(peer().received);
  EXPECT_EQ(peer().received,
            expected::json("200 OK",
                           "{\"scan\":{\"state\":\"done\",\"files\":0,\"toRead\":0,"
                           "\"read\":0,\"walk\":\"full\",\"watch\":\"events\"},\"generation\":" +
                               std::to_string(g) + ",\"tracks\":[]}"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "data" / "music"));
  wait_for_library_scan(*service_library());
  std::vector<std::string> base;
  for (const std::string& name : dir.names()) {
    if (name.rfind("TessavinServer-library.db", 0) != 0 || name == "TessavinServer-library.db") {
      base.push_back(name);  // SQLite's -wal and -shm files come and go
    }
  }
  std::sort(base.begin(), base.end());
  EXPECT_EQ(base, (std::vector<std::string>{"TessavinServer-library.db", "data"}));
  std::vector<std::string> data;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path / "data")) {
    data.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(data, std::vector<std::string>{"music"});

  peer().received.clear();
  const HttpRequest bad{"GET", "/api/music/library?offset=1&limit=ten", "/api/music/library",
                        "GET x", ""};
  handle_music_library(kFakeSocket, bad);
  EXPECT_EQ(peer().received, expected::json("400 Bad Request", "{\"error\":\"invalid limit\"}"));
  // The service's library watches its folder on a thread of its own, which
  // must not outlive the test's platform.
  stop_library(*service_library());
}

}  // namespace
