// The Windows watcher: the records a ReadDirectoryChangesW read returns, as
// the library's events (renames, an overflowed buffer, a record cut short),
// and a live watch of a folder.
#include "library/folder_watch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>

#include "library/win32/notify_records.h"
#include "temp_dir.h"

namespace {

// Records as the system lays them out: each DWORD-aligned, chained by offset.
std::vector<DWORD> records(const std::vector<std::pair<DWORD, std::wstring>>& entries) {
  std::vector<char> bytes;
  std::size_t last = 0;
  for (const auto& [action, name] : entries) {
    while (bytes.size() % sizeof(DWORD)) bytes.push_back(0);
    const std::size_t at = bytes.size();
    if (at)
      reinterpret_cast<FILE_NOTIFY_INFORMATION*>(bytes.data() + last)->NextEntryOffset =
          static_cast<DWORD>(at - last);
    bytes.resize(at + offsetof(FILE_NOTIFY_INFORMATION, FileName) + name.size() * sizeof(WCHAR));
    auto* record = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(bytes.data() + at);
    record->NextEntryOffset = 0;
    record->Action = action;
    record->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::memcpy(record->FileName, name.data(), name.size() * sizeof(WCHAR));
    last = at;
  }
  std::vector<DWORD> aligned((bytes.size() + 3) / 4);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  return aligned;
}

TEST(WindowsWatch, RecordsBecomeEvents) {
  const auto buffer = records({{FILE_ACTION_RENAMED_OLD_NAME, L"Album"},
                               {FILE_ACTION_RENAMED_NEW_NAME, L"Album 2"},
                               {FILE_ACTION_ADDED, L"Album 2\\04 \u6b4c.flac"},
                               {FILE_ACTION_MODIFIED, L"Album 2\\01.flac"},
                               {FILE_ACTION_REMOVED, L"x.mp3"}});
  std::vector<WatchEvent> events;
  notify_events(buffer.data(), static_cast<unsigned long>(buffer.size() * 4), "Linked/", events);
  ASSERT_EQ(events.size(), 5u);
  const std::vector<std::pair<WatchEvent::Kind, std::string>> expected = {
      {WatchEvent::went, "Linked/Album"},
      {WatchEvent::came, "Linked/Album 2"},
      {WatchEvent::came, "Linked/Album 2/04 \xe6\xad\x8c.flac"},
      {WatchEvent::written, "Linked/Album 2/01.flac"},
      {WatchEvent::went, "Linked/x.mp3"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].first) << i;
    EXPECT_EQ(events[i].path, expected[i].second) << i;
  }
}

TEST(WindowsWatch, AnEmptyReadIsAnOverflowAndACutRecordEndsTheReading) {
  std::vector<WatchEvent> events;
  notify_events(nullptr, 0, "", events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, WatchEvent::lost);

  const auto buffer = records({{FILE_ACTION_ADDED, L"a.mp3"}, {FILE_ACTION_ADDED, L"bb.mp3"}});
  events.clear();
  // The second record's name runs past the bytes the read returned.
  notify_events(buffer.data(), static_cast<unsigned long>(buffer.size() * 4 - 4), "", events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].path, "a.mp3");
}

// A live watch: a folder renamed inside the watched one is reported under
// both names, whatever else the system says about it.
TEST(WindowsWatch, ALiveWatchSeesARename) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "Album");
  WatchReach reach = WatchReach::partial;
  const WatchOps& ops = system_watch_ops();
  FolderWatch* watch = ops.open(dir.path.u16string(), reach);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(reach, WatchReach::whole);
  std::filesystem::rename(dir.path / "Album", dir.path / "Renamed");
  std::vector<WatchEvent> events;
  bool went = false;
  bool came = false;
  for (int i = 0; i < 100 && !(went && came); ++i) {
    ASSERT_TRUE(ops.wait(watch, 100, events, reach));
    for (const WatchEvent& e : events) {
      went = went || (e.kind == WatchEvent::went && e.path == "Album");
      came = came || (e.kind == WatchEvent::came && e.path == "Renamed");
    }
  }
  EXPECT_TRUE(went);
  EXPECT_TRUE(came);
  ops.close(watch);
}

}  // namespace
