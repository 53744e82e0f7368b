// The library index seen from outside: real tagged files made by ffmpeg,
// added, changed and deleted between calls, pages and the change feed, and
// the index's database across restarts, kills and damage.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "answers.h"
#include "fixtures.h"
#include "harness.h"

namespace blackbox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The object of one track in a library answer, "" when it is not listed.
std::string track(const std::string& body, const std::string& path) {
  const std::string start = "{\"path\":\"" + path + "\"";
  const auto at = body.find(start);
  if (at == std::string::npos) return "";
  auto end = body.find(",{\"path\":\"", at + 1);
  if (end == std::string::npos) end = body.rfind("]}");
  return body.substr(at, end - at);
}

std::uint64_t generation_of(const std::string& body) {
  const auto at = body.find("\"generation\":");
  return at == std::string::npos ? 0 : std::stoull(body.substr(at + 13));
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class MusicLibrary : public ServiceTest {
 protected:
  std::optional<Service> service;
  int port = 0;

  fs::path music() const { return install.app / "data" / "music"; }
  fs::path index_file() const { return install.app / "TessavinServer-library.db"; }

  void start() {
    service.emplace(install);
    port = service->wait_until_serving();
    ASSERT_NE(port, 0) << "the service did not start";
  }
  void stop() {
    ASSERT_TRUE(service->running()) << "the service died";
    service.reset();
  }
  void TearDown() override {
    if (service) stop();
    ServiceTest::TearDown();
  }

  // One call, answered within the scan's own wait.
  Reply call(const std::string& query = "") {
    const Exchange got = blackbox::exchange(
        port, "GET /api/music/library" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(got.closed);
    return split_reply(got.received);
  }
  // Whether the database (with its write-ahead log) holds `needle`: every
  // transaction is committed before the answer that covers it.
  bool index_holds(const std::string& needle) {
    fs::path wal = index_file();
    wal += "-wal";
    const std::string bytes = (fs::exists(index_file()) ? read_file(index_file()) : "") +
                              (fs::exists(wal) ? read_file(wal) : "");
    return bytes.find(needle) != std::string::npos;
  }
  // Calls until the answer is up to date (a page polls the same way).
  Reply library(const std::string& query = "") {
    Reply answer;
    for (int i = 0; i < 120; ++i) {
      answer = call(query);
      if (answer.status != "202 Accepted") break;
    }
    EXPECT_EQ(answer.status, "200 OK") << answer.body;
    return answer;
  }

  // A short tagged file made by Debian's ffmpeg.
  void make(const std::string& relative, const std::string& title, const char* codec = "libmp3lame",
            double seconds = 0.3) {
    const fs::path path = music() / relative;
    fs::create_directories(path.parent_path());
    ASSERT_EQ(run_command({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=" + std::to_string(seconds), "-metadata",
                           "title=" + title, "-metadata", "artist=Tessavin Test", "-c:a", codec,
                           path.string()}),
              0)
        << relative;
  }

  // Swaps `from` for `to` (of the same length) inside the file, keeping its
  // size and modification time: a change the stamps cannot see.
  void edit_unseen(const std::string& relative, const std::string& from, const std::string& to) {
    const fs::path path = music() / relative;
    const auto time = fs::last_write_time(path);
    std::string bytes = read_file(path);
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    write_file(path, bytes);
    fs::last_write_time(path, time);
  }
};

TEST_F(MusicLibrary, FollowsFilesAddedChangedAndDeletedBetweenCalls) {
  make("Album/01 One.mp3", "First Song");
  make("Album/02 Two.mp3", "Second Song");
  make("Single.flac", "Third Song", "flac");
  write_file(music() / "Album" / "cover.jpg", "not listed");
  write_file(music() / "Album" / "notes.txt", "not listed");
  start();
  Reply answer = library();
  EXPECT_EQ(answer.body.rfind("{\"scan\":{\"state\":\"done\",\"files\":3,", 0), 0u) << answer.body;
  EXPECT_EQ(count(answer.body, "{\"path\":"), 3u) << answer.body;
  EXPECT_NE(track(answer.body, "Album/01 One.mp3").find("\"title\":\"First Song\""),
            std::string::npos)
      << answer.body;
  EXPECT_NE(track(answer.body, "Single.flac").find("\"title\":\"Third Song\""), std::string::npos);
  // The tree's order: folders first.
  EXPECT_LT(answer.body.find("Album/02 Two.mp3"), answer.body.find("Single.flac"));

  // Nothing changed: the same answer, nothing walked or read again.
  EXPECT_EQ(library().body, answer.body);

  make("Album/01 One.mp3", "First Song, Retitled");
  fs::remove(music() / "Album" / "02 Two.mp3");
  make("New/03 Three.ogg", "Fourth Song", "libvorbis");
  // The system tells the watcher at once natively, a moment later under
  // Wine: a page calls until it sees them.
  ASSERT_TRUE(eventually(
      [&] {
        answer = library();
        return track(answer.body, "New/03 Three.ogg") != "" &&
               track(answer.body, "Album/02 Two.mp3") == "" &&
               track(answer.body, "Album/01 One.mp3").find("Retitled") != std::string::npos;
      },
      60s))
      << answer.body;
  EXPECT_EQ(count(answer.body, "{\"path\":"), 3u) << answer.body;
  // The watcher said what changed: only those folders were walked.
  EXPECT_NE(answer.body.find("\"walk\":\"folders\",\"watch\":\"events\""), std::string::npos)
      << answer.body.substr(0, 160);
  EXPECT_NE(track(answer.body, "Album/01 One.mp3").find("\"title\":\"First Song, Retitled\""),
            std::string::npos)
      << answer.body;
  EXPECT_EQ(track(answer.body, "Album/02 Two.mp3"), "");
  EXPECT_NE(track(answer.body, "New/03 Three.ogg").find("\"title\":\"Fourth Song\""),
            std::string::npos)
      << answer.body;
  EXPECT_NE(track(answer.body, "Single.flac").find("\"title\":\"Third Song\""), std::string::npos);
}

// The index is read back after a restart: an edit that leaves size and time
// as they were is not seen until the time moves. It lives in the base
// directory, never among the documents.
TEST_F(MusicLibrary, TheIndexSurvivesARestart) {
  make("a.mp3", "Title AAAA");
  make("b.mp3", "Title CCCC");
  start();
  EXPECT_NE(track(library().body, "a.mp3").find("\"title\":\"Title AAAA\""), std::string::npos);
  EXPECT_TRUE(index_holds("Title CCCC"));
  stop();
  for (const auto& entry : fs::directory_iterator(install.app / "data")) {
    EXPECT_EQ(entry.path().filename().string().find("TessavinServer-library"), std::string::npos);
    EXPECT_NE(entry.path().extension(), ".json") << entry.path();
  }

  edit_unseen("a.mp3", "AAAA", "BBBB");
  start();
  Reply answer = library();
  EXPECT_NE(answer.body.find("\"toRead\":0,"), std::string::npos) << answer.body.substr(0, 80);
  EXPECT_NE(track(answer.body, "a.mp3").find("\"title\":\"Title AAAA\""), std::string::npos)
      << answer.body;
  fs::last_write_time(music() / "a.mp3", fs::last_write_time(music() / "a.mp3") + 5s);
  ASSERT_TRUE(eventually(
      [&] {
        answer = library();
        return track(answer.body, "a.mp3").find("\"title\":\"Title BBBB\"") != std::string::npos;
      },
      60s))
      << answer.body;
  EXPECT_NE(track(answer.body, "b.mp3").find("\"title\":\"Title CCCC\""), std::string::npos);
  EXPECT_NE(answer.body.find("\"toRead\":1,"), std::string::npos) << answer.body.substr(0, 80);
}

// Folders renamed and deleted with their tracks while the service runs:
// the change feed shows the tracks that came and the paths that went, from
// a walk of those folders alone.
TEST_F(MusicLibrary, TheWatcherFollowsFoldersRenamedAndDeleted) {
  make("A/1.mp3", "One");
  make("A/2.mp3", "Two");
  make("B/3.mp3", "Three");
  make("C/4.mp3", "Four");
  start();
  const std::uint64_t g = generation_of(library().body);
  fs::rename(music() / "A", music() / "A renamed");
  fs::remove_all(music() / "B");
  Reply delta;
  ASSERT_TRUE(eventually(
      [&] {
        delta = library("?since=" + std::to_string(g));
        return count(delta.body, "{\"path\":") == 2 &&
               delta.body.find("\"B/3.mp3\"") != std::string::npos;
      },
      60s))
      << delta.body;
  EXPECT_NE(delta.body.find("\"walk\":\"folders\",\"watch\":\"events\""), std::string::npos)
      << delta.body;
  EXPECT_NE(track(delta.body, "A renamed/1.mp3").find("\"title\":\"One\""), std::string::npos)
      << delta.body;
  EXPECT_NE(track(delta.body, "A renamed/2.mp3"), "") << delta.body;
  EXPECT_NE(delta.body.find("\"removed\":[\"A/1.mp3\",\"A/2.mp3\",\"B/3.mp3\"]}"),
            std::string::npos)
      << delta.body;
}

// A page that holds the library keeps it current with small answers: pages
// in tree order, then what changed after the generation it holds.
TEST_F(MusicLibrary, PagesAndTheChangeFeed) {
  make("A/1.mp3", "One");
  make("A/2.mp3", "Two");
  make("B/3.mp3", "Three");
  start();
  const Reply whole = library();
  const std::uint64_t g = generation_of(whole.body);
  ASSERT_GT(g, 0u) << whole.body;
  Reply page = library("?offset=1&limit=1");
  EXPECT_NE(page.body.find("\"generation\":" + std::to_string(g) +
                           ",\"total\":3,\"offset\":1,\"tracks\":[{\"path\":\"A/2.mp3\","),
            std::string::npos)
      << page.body;
  EXPECT_EQ(count(page.body, "{\"path\":"), 1u);
  EXPECT_EQ(call("?limit=many").status, "400 Bad Request");

  make("A/2.mp3", "Two, Retitled");
  fs::remove(music() / "B" / "3.mp3");
  const Reply delta = library("?since=" + std::to_string(g));
  EXPECT_GT(generation_of(delta.body), g);
  EXPECT_NE(delta.body.find("\"since\":" + std::to_string(g) +
                            ",\"full\":false,\"tracks\":[{"
                            "\"path\":\"A/2.mp3\",\"title\":\"Two, Retitled\""),
            std::string::npos)
      << delta.body;
  EXPECT_EQ(count(delta.body, "{\"path\":"), 1u) << delta.body;
  EXPECT_NE(delta.body.find("],\"removed\":[\"B/3.mp3\"]}"), std::string::npos) << delta.body;
  // A generation the index cannot answer from gets everything, flagged.
  const Reply full = library("?since=12");
  EXPECT_NE(full.body.find("\"full\":true"), std::string::npos) << full.body;
  EXPECT_EQ(count(full.body, "{\"path\":"), 2u) << full.body;
}

// Killed in the middle of its first walk, the service carries on where it
// was at the next start: what it had committed is not read again.
TEST_F(MusicLibrary, AKillDuringAWalkIsCarriedOnAfterARestart) {
  make("Many/0000.mp3", "Copy");
  const std::string bytes = read_file(music() / "Many" / "0000.mp3");
  constexpr int kFiles = 5000;
  for (int i = 1; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.mp3", i);
    write_file(music() / "Many" / name, bytes);
  }
  start();
  // Calls start the walk and show what it has committed (a call during a
  // walk answers with the tracks committed so far); the service is killed
  // as soon as one shows some.
  ASSERT_TRUE(eventually([&] { return count(call().body, "{\"path\":") > 0; }, 120s, 1ms));
  service->kill();
  service.reset();
  // What the database holds now, as SQLite itself reads it.
  const fs::path counted = install.app / "committed.txt";
  ASSERT_EQ(run_command({"/usr/bin/python3", "-c",
                         "import sqlite3,sys\n"
                         "n=sqlite3.connect(sys.argv[1]).execute('select count(*) from files')"
                         ".fetchone()[0]\nopen(sys.argv[2],'w').write(str(n))",
                         index_file().string(), counted.string()}),
            0);
  const int committed = std::stoi(read_file(counted));
  fs::remove(counted);
  start();
  const Reply answer = library();
  EXPECT_NE(answer.body.find("\"files\":" + std::to_string(kFiles) +
                             ",\"toRead\":" + std::to_string(kFiles - committed) + ","),
            std::string::npos)
      << committed << " committed: " << answer.body.substr(0, 120);
  EXPECT_EQ(count(answer.body, "{\"path\":"), static_cast<std::size_t>(kFiles));
}

// A damaged or foreign database is moved aside and rebuilt; the service
// stays up. So do a link cycle and an unreadable file, and an earlier
// build's index file is removed.
TEST_F(MusicLibrary, BadDatabasesLinkCyclesAndBrokenFilesNeverStopIt) {
  make("Good/ok.mp3", "Still Here");
  write_file(music() / "Good" / "broken.mp3", std::string(5000, '\xff'));
  write_file(music() / "Good" / "empty.flac", "");
  fs::create_directory_symlink("..", music() / "Good" / "loop");
  write_file(install.app / "TessavinServer-library.dat", "tessavin-library-index 2 1.5.0\n0\n");
  write_file(index_file(), "SQLite format 3" + std::string(4096, '\xff'));
  start();
  Reply answer = library();
  EXPECT_EQ(count(answer.body, "{\"path\":"), 3u) << answer.body;
  EXPECT_NE(track(answer.body, "Good/ok.mp3").find("\"title\":\"Still Here\""), std::string::npos)
      << answer.body;
  // Listed, with no facts but what the reader could tell.
  for (const char* broken : {"Good/empty.flac", "Good/broken.mp3"}) {
    EXPECT_NE(track(answer.body, broken), "") << broken;
    EXPECT_EQ(track(answer.body, broken).find("\"title\""), std::string::npos) << broken;
  }
  EXPECT_TRUE(index_holds("Still Here"));
  EXPECT_TRUE(fs::exists(install.app / "TessavinServer-library.db.damaged"));
  EXPECT_FALSE(fs::exists(install.app / "TessavinServer-library.dat"));
  EXPECT_EQ(exchange(port, "GET /api/ping HTTP/1.1\r\n\r\n").received, expected::kPing);
}

// Planted databases, one per start: someone else's SQLite file, the
// service's own cut in half, and plain garbage. Each is moved aside and
// rebuilt; the service answers, and the next index is its own.
TEST_F(MusicLibrary, APlantedDatabaseIsRebuilt) {
  make("ok.mp3", "Rebuilt Title");
  start();
  library();
  stop();
  // Its pages gathered from the log into the file first: a kill leaves
  // them in the log.
  ASSERT_EQ(run_command({"/usr/bin/python3", "-c",
                         "import sqlite3,sys\n"
                         "sqlite3.connect(sys.argv[1]).execute('pragma wal_checkpoint(truncate)')",
                         index_file().string()}),
            0);
  const std::string own = read_file(index_file());
  ASSERT_GT(own.size(), 8192u);
  const fs::path foreign = install.app / "foreign.db";
  ASSERT_EQ(run_command({"/usr/bin/python3", "-c",
                         "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\n"
                         "c.execute('create table files(path)')\nc.commit()",
                         foreign.string()}),
            0);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"someone else's", read_file(foreign)},
      {"cut in half", own.substr(0, own.size() / 2)},
      {"garbage", std::string(4096, '\xff')},
  };
  for (const auto& c : cases) {
    for (const char* end : {"", "-wal", "-shm"}) {
      fs::path file = index_file();
      file += end;
      fs::remove(file);
    }
    write_file(index_file(), c.bytes);
    start();
    const Reply answer = library();
    EXPECT_EQ(answer.status, "200 OK") << c.what;
    EXPECT_NE(track(answer.body, "ok.mp3").find("\"title\":\"Rebuilt Title\""), std::string::npos)
        << c.what << ": " << answer.body;
    EXPECT_TRUE(index_holds("Rebuilt Title")) << c.what;
    EXPECT_EQ(read_file(install.app / "TessavinServer-library.db.damaged"), c.bytes) << c.what;
    stop();
  }
}

}  // namespace
}  // namespace blackbox
