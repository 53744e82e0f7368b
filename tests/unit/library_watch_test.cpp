// The library with a watcher, over a fake one: which events call for which
// walks, calls that walk nothing, lost events, a file still being written,
// and the fall-back to walks when the system cannot watch the tree.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "fake_music_disk.h"
#include "library/library_route.h"
#include "library/watch_plan.h"
#include "temp_dir.h"

namespace {

TEST(WatchPlan, EventsCallForFoldersAndTrees) {
  using K = WatchEvent;
  const struct {
    const char* what;
    std::vector<WatchEvent> events;
    std::set<Utf8String> folders;
    std::set<Utf8String> trees;
    bool everything;
  } cases[] = {
      {"a written file: its folder", {{K::written, "A/B/1.flac"}}, {"A/B"}, {}, false},
      {"at the top", {{K::written, "1.flac"}}, {""}, {}, false},
      {"a name that came: its folder and its tree", {{K::came, "A/New"}}, {"A"}, {"A/New"}, false},
      {"a folder renamed",
       {{K::went, "A/Old"}, {K::came, "A/New"}},
       {"A"},
       {"A/Old", "A/New"},
       false},
      {"a tree covers what is under it",
       {{K::written, "A/New/x/1.mp3"},
        {K::came, "A/New/x"},
        {K::came, "A/New"},
        {K::came, "A/Newer"}},
       {"A"},
       {"A/New", "A/Newer"},
       false},
      {"lost events", {{K::written, "A/1.mp3"}, {K::lost, ""}}, {}, {}, true},
      {"a path no walk could make", {{K::came, "A/../B"}}, {}, {}, true},
      {"an empty component", {{K::went, "A//B"}}, {}, {}, true},
  };
  for (const auto& c : cases) {
    WatchPlan plan;
    plan_events(c.events, plan);
    EXPECT_EQ(plan.folders, c.folders) << c.what;
    EXPECT_EQ(plan.trees, c.trees) << c.what;
    EXPECT_EQ(plan.everything, c.everything) << c.what;
  }
}

// A watcher whose events the test sends.
struct FakeWatch {
  static inline std::mutex lock;
  static inline std::condition_variable arrived;
  static inline std::deque<WatchEvent> queue;
  static inline bool refuse = false;   // open fails
  static inline bool limited = false;  // open reaches part of the tree
  static inline int opened = 0;
  // The library's clock, which stands still unless a wait with no events
  // moves it by `passing` (once): time passes only between events the
  // library has already taken.
  static inline std::atomic<std::uint64_t> clock{1000};
  static inline std::uint64_t passing = 0;

  static void reset() {
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    refuse = limited = false;
    opened = 0;
    clock = 1000;
    passing = 0;
  }
  // Lets `ms` pass once the events sent so far have been taken.
  static void pass(std::uint64_t ms) {
    std::lock_guard<std::mutex> guard(lock);
    passing = ms;
    arrived.notify_all();
  }
  static void send(std::vector<WatchEvent> events) {
    std::lock_guard<std::mutex> guard(lock);
    for (WatchEvent& e : events) queue.push_back(std::move(e));
    arrived.notify_all();
  }
  static FolderWatch* open(const WideString&, WatchReach& reach) {
    std::lock_guard<std::mutex> guard(lock);
    if (refuse) return nullptr;
    ++opened;
    reach = limited ? WatchReach::partial : WatchReach::whole;
    return reinterpret_cast<FolderWatch*>(&queue);
  }
  static bool wait(FolderWatch*, unsigned timeout_ms, std::vector<WatchEvent>& events,
                   WatchReach&) {
    std::unique_lock<std::mutex> guard(lock);
    arrived.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                     [] { return !queue.empty() || passing > 0 || woken; });
    woken = false;
    if (queue.empty() && passing > 0) {
      clock += passing;
      passing = 0;
    }
    while (!queue.empty()) {
      events.push_back(queue.front());
      queue.pop_front();
    }
    return true;
  }
  static void close(FolderWatch*) {}
  static void wake(FolderWatch*) {
    std::lock_guard<std::mutex> guard(lock);
    woken = true;
    arrived.notify_all();
  }
  static inline bool woken = false;
  static constexpr WatchOps kOps = {open, wait, close, wake};
};

class LibraryWatch : public ::testing::Test {
 protected:
  PlatformOverride fake;
  FakeMusicDisk& disk = fake_disk();
  TempDir dir;
  std::vector<std::shared_ptr<Library>> made;
  static inline std::atomic<int> listings{0};
  static inline bool (*real_listing)(const WideString&, std::vector<DirectoryEntry>&) = nullptr;

  void SetUp() override {
    FakeWatch::reset();
    disk.install(fake.ops);
    listings = 0;
    // A folder's events are quiet only when the test lets time pass.
    fake.ops.monotonic_ms = [] { return FakeWatch::clock.load(); };
    real_listing = fake.ops.list_directory;
    fake.ops.list_directory = [](const WideString& directory,
                                 std::vector<DirectoryEntry>& entries) {
      ++listings;
      return real_listing(directory, entries);
    };
    disk.folder("Album");
    disk.file("Album/1.flac", 10, 1);
    disk.file("Album/2.flac", 20, 2);
  }
  void TearDown() override {
    disk.release_reads();
    for (const auto& library : made) stop_library(*library);
  }
  std::shared_ptr<Library> library(unsigned wait_ms = 10000) {
    LibrarySettings settings;
    settings.music_directory = disk.full("");
    settings.database_file = dir.wide("index.db");
    settings.reader = FakeMusicDisk::reader;
    settings.wait_ms = wait_ms;
    settings.watch = &FakeWatch::kOps;
    settings.quiet_ms = 300;
    made.push_back(make_library(settings));
    return made.back();
  }
  static std::string scan(const LibraryAnswer& answer) {
    return answer.body.substr(0, answer.body.find(",\"generation\""));
  }
};

// The first call walks the whole tree under the watch; after that, calls
// walk nothing until an event says what changed, and then only that.
TEST_F(LibraryWatch, CallsWalkNothingAndEventsWalkOnlyWhatChanged) {
  const auto l = library();
  LibraryAnswer answer = answer_library(l);
  EXPECT_EQ(scan(answer),
            "{\"scan\":{\"state\":\"done\",\"files\":2,\"toRead\":2,\"read\":2,\"walk\":\"full\","
            "\"watch\":\"events\"}");
  EXPECT_EQ(FakeWatch::opened, 1);
  const int after_first = listings;
  answer_library(l);
  answer_library(l);
  EXPECT_EQ(listings, after_first);
  EXPECT_EQ(disk.read_count(), 2);

  disk.folder("Other");
  disk.file("Other/x.flac", 5, 5);
  disk.file("Album/3.flac", 30, 3);
  FakeWatch::send({{WatchEvent::came, "Album/3.flac"}});
  FakeWatch::pass(300);
  answer = answer_library(l);
  EXPECT_EQ(
      scan(answer),
      "{\"scan\":{\"state\":\"done\",\"files\":3,\"toRead\":1,\"read\":1,\"walk\":\"folders\","
      "\"watch\":\"events\"}");
  EXPECT_NE(answer.body.find("Album/3.flac"), std::string::npos);
  // No event named Other: the walk did not go there.
  EXPECT_EQ(answer.body.find("Other/x.flac"), std::string::npos);
  EXPECT_EQ(disk.reads(), (std::map<std::string, int>{
                              {"Album/1.flac", 1}, {"Album/2.flac", 1}, {"Album/3.flac", 1}}));
}

// A folder renamed with its tracks: what went is removed, what came is
// listed, without a walk of the whole tree.
TEST_F(LibraryWatch, AFolderRenamedMovesItsTracks) {
  const auto l = library();
  ASSERT_EQ(answer_library(l).status, 200);
  for (const char* name : {"Album/1.flac", "Album/2.flac", "Album"}) disk.remove(name);
  disk.folder("Renamed");
  disk.file("Renamed/1.flac", 10, 1);
  disk.file("Renamed/2.flac", 20, 2);
  FakeWatch::send({{WatchEvent::went, "Album"}, {WatchEvent::came, "Renamed"}});
  FakeWatch::pass(300);
  const LibraryAnswer answer = answer_library(l);
  EXPECT_NE(answer.body.find("\"walk\":\"folders\""), std::string::npos) << answer.body;
  EXPECT_EQ(answer.body.substr(answer.body.find("\"tracks\"")),
            "\"tracks\":[{\"path\":\"Renamed/1.flac\",\"title\":\"Renamed/1.flac\"},"
            "{\"path\":\"Renamed/2.flac\",\"title\":\"Renamed/2.flac\"}]}");
}

// A file whose events keep coming (a copy in progress) is not read until
// they have been quiet for a moment; the call meanwhile says a walk is due.
TEST_F(LibraryWatch, AFileStillBeingWrittenWaitsUntilItSettles) {
  const auto l = library(200);
  ASSERT_EQ(answer_library(l).status, 200);
  disk.file("Album/3.flac", 1, 3);
  FakeWatch::send({{WatchEvent::came, "Album/3.flac"}});
  EXPECT_EQ(answer_library(l).status, 202);
  disk.file("Album/3.flac", 2, 4);
  FakeWatch::send({{WatchEvent::written, "Album/3.flac"}});
  FakeWatch::pass(299);
  EXPECT_EQ(answer_library(l).status, 202);
  EXPECT_EQ(disk.read_count(), 2);
  FakeWatch::pass(1);
  LibraryAnswer answer;
  for (int i = 0; i < 50 && answer.status != 200; ++i) answer = answer_library(l);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(disk.reads()["Album/3.flac"], 1);
}

// A file whose events never stop (a download in progress) is walked all the
// same once they have kept the walk off for two seconds.
TEST_F(LibraryWatch, EventsThatNeverStopPutTheWalkOffTwoSecondsAtMost) {
  const auto l = library(200);
  ASSERT_EQ(answer_library(l).status, 200);
  disk.file("Album/3.flac", 1, 3);
  for (int i = 0; i < 10; ++i) {
    FakeWatch::send({{WatchEvent::written, "Album/3.flac"}});
    FakeWatch::pass(199);
  }
  LibraryAnswer answer;
  for (int i = 0; i < 50 && answer.status != 200; ++i) {
    FakeWatch::send({{WatchEvent::written, "Album/3.flac"}});
    FakeWatch::pass(199);
    answer = answer_library(l);
  }
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("Album/3.flac"), std::string::npos);
}

// Lost events mean anything may have changed: the whole tree is walked.
TEST_F(LibraryWatch, LostEventsWalkTheWholeTree) {
  const auto l = library();
  ASSERT_EQ(answer_library(l).status, 200);
  disk.folder("Other");
  disk.file("Other/x.flac", 5, 5);
  FakeWatch::send({{WatchEvent::lost, ""}});
  LibraryAnswer answer;
  for (int i = 0; i < 50 && answer.body.find("Other/x.flac") == std::string::npos; ++i) {
    answer = answer_library(l);
  }
  EXPECT_NE(answer.body.find("\"walk\":\"full\""), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find("Other/x.flac"), std::string::npos) << answer.body;
}

// When the system cannot watch the whole tree (Linux's watch limit, a
// share without notice), every call walks, as without a watcher, and the
// state says so.
TEST_F(LibraryWatch, WithoutAWholeWatchCallsWalk) {
  for (const bool refuse : {true, false}) {
    FakeWatch::reset();
    FakeWatch::refuse = refuse;
    FakeWatch::limited = !refuse;
    const auto l = library();
    LibraryAnswer answer = answer_library(l);
    EXPECT_NE(answer.body.find("\"watch\":\"walks\""), std::string::npos) << answer.body;
    disk.file("Album/9.flac", 9, 9);
    answer = answer_library(l);
    EXPECT_NE(answer.body.find("Album/9.flac"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("\"walk\":\"full\""), std::string::npos) << answer.body;
    stop_library(*l);
    disk.remove("Album/9.flac");
  }
}

}  // namespace
