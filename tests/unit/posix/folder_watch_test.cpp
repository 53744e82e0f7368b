// The Linux watcher over a real folder: files and folders that come, are
// written and go, a folder that comes is watched at once, and a watch whose
// folder goes ends.
#include "library/folder_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class LinuxWatch : public ::testing::Test {
 protected:
  TempDir dir;
  const WatchOps& ops = system_watch_ops();
  FolderWatch* watch = nullptr;
  WatchReach reach = WatchReach::partial;
  std::vector<WatchEvent> seen;

  void SetUp() override {
    fs::create_directories(dir.path / "A" / "Deep");
    watch = ops.open(dir.path.u16string(), reach);
    ASSERT_NE(watch, nullptr);
  }
  void TearDown() override { ops.close(watch); }
  // Waits until an event of `kind` for `path` arrives (inotify queues them
  // as the changes happen, so they are there when asked for).
  bool saw(WatchEvent::Kind kind, const std::string& path) {
    for (int i = 0; i < 50; ++i) {
      for (const WatchEvent& e : seen) {
        if (e.kind == kind && e.path == path) return true;
      }
      if (!ops.wait(watch, 100, seen, reach)) return false;
    }
    return false;
  }
};

TEST_F(LinuxWatch, ReportsWhatCameWasWrittenAndWent) {
  EXPECT_EQ(reach, WatchReach::whole);
  std::ofstream(dir.path / "A" / "Deep" / "1.flac") << "x";
  EXPECT_TRUE(saw(WatchEvent::came, "A/Deep/1.flac"));
  EXPECT_TRUE(saw(WatchEvent::written, "A/Deep/1.flac"));
  fs::rename(dir.path / "A", dir.path / "B");
  EXPECT_TRUE(saw(WatchEvent::went, "A"));
  EXPECT_TRUE(saw(WatchEvent::came, "B"));
  // A renamed folder's changes come under its new name.
  std::ofstream(dir.path / "B" / "Deep" / "2.flac") << "z";
  EXPECT_TRUE(saw(WatchEvent::came, "B/Deep/2.flac"));
  // A folder that came is watched from then on.
  fs::create_directory(dir.path / "C");
  EXPECT_TRUE(saw(WatchEvent::came, "C"));
  std::ofstream(dir.path / "C" / "2.mp3") << "y";
  EXPECT_TRUE(saw(WatchEvent::came, "C/2.mp3"));
  fs::remove(dir.path / "C" / "2.mp3");
  EXPECT_TRUE(saw(WatchEvent::went, "C/2.mp3"));
}

TEST_F(LinuxWatch, AWatchWhoseFolderWentEnds) {
  fs::remove_all(dir.path);
  bool alive = true;
  for (int i = 0; i < 50 && alive; ++i) alive = ops.wait(watch, 100, seen, reach);
  EXPECT_FALSE(alive);
}

}  // namespace
