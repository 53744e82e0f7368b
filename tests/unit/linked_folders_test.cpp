// Links in the music folder over a fake platform: which are reachable, and a
// share that never answers holding nobody for longer than the wait.
#include "music/linked_folders.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "fake_platform.h"
#include "text/utf.h"

namespace {

// name -> what its probe does: "folder" (a plain folder), "reachable",
// "gone", or "offline" (blocks until released).
std::map<std::string, std::string> g_entries;
std::mutex g_lock;
std::condition_variable g_released;
bool g_offline_released = false;
int g_offline_probes = 0;
int g_offline_returned = 0;

std::string name_of(const WideString& path) {
  const std::string text = utf16_to_utf8(path);
  return text.substr(text.find_last_of("/\\") + 1);
}

bool fake_list(const WideString&, std::vector<DirectoryEntry>& entries) {
  for (const auto& [name, kind] : g_entries)
    entries.push_back({utf8_to_utf16(name), kind != "gone"});
  return true;
}

bool fake_link_target(const WideString& path, WideString& target) {
  const auto kind = g_entries.find(name_of(path));
  if (kind == g_entries.end() || kind->second == "folder") return false;
  target = kind->second == "offline" ? u"\\\\nas\\music" : WideString();
  return true;
}

bool fake_resolved(const WideString& path, WideString& real) {
  const std::string kind = g_entries.at(name_of(path));
  if (kind == "offline") {
    std::unique_lock<std::mutex> guard(g_lock);
    ++g_offline_probes;
    g_released.wait(guard, [] { return g_offline_released; });
    ++g_offline_returned;
    g_released.notify_all();
    return false;
  }
  if (kind == "gone") return false;
  real = u"/real/" + utf8_to_utf16(name_of(path));
  return true;
}

class LinkedFolders : public ::testing::Test {
 protected:
  PlatformOverride fake;
  void SetUp() override {
    fake.ops.list_directory = fake_list;
    fake.ops.link_target = fake_link_target;
    fake.ops.resolved_directory = fake_resolved;
    g_entries = {{"A plain folder", "folder"},
                 {"B linked", "reachable"},
                 {"C gone", "gone"},
                 {"D share", "offline"},
                 {"E linked too", "reachable"}};
    g_offline_released = false;
    g_offline_probes = 0;
    g_offline_returned = 0;
  }
  void TearDown() override {
    // The probes still out return before the test's fake goes.
    std::unique_lock<std::mutex> guard(g_lock);
    g_offline_released = true;
    g_released.notify_all();
    g_released.wait(guard, [] { return g_offline_returned == g_offline_probes; });
  }
};

TEST_F(LinkedFolders, EachLinkIsProbedAndAShareThatHangsIsLeftAtTheWait) {
  const auto links = linked_folders(u"/music", 200);
  ASSERT_EQ(links.size(), 4u);
  const struct {
    const char* name;
    bool reachable;
    const char16_t* target;
  } expected[] = {{"B linked", true, u"/real/B linked"},
                  {"C gone", false, u""},
                  {"D share", false, u"\\\\nas\\music"},
                  {"E linked too", true, u"/real/E linked too"}};
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(utf16_to_utf8(links[i].name), expected[i].name);
    EXPECT_EQ(links[i].reachable, expected[i].reachable) << expected[i].name;
    EXPECT_EQ(links[i].target, WideString(expected[i].target)) << expected[i].name;
  }
  // The share's first probe still hangs: the next look does not start
  // another, and still answers.
  const auto again = linked_folders(u"/music", 200);
  EXPECT_FALSE(again[2].reachable);
  std::lock_guard<std::mutex> guard(g_lock);
  EXPECT_EQ(g_offline_probes, 1);
}

TEST_F(LinkedFolders, AWalkKeepsFoldersAndReachableLinksInTheirOrder) {
  std::vector<DirectoryEntry> entries;
  fake_list(u"/music", entries);
  entries.push_back({u"song.mp3", false});
  drop_unreachable_links(u"/music", entries, 200);
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(utf16_to_utf8(entry.name));
  // "C gone" is no folder: a walk passes it by as it passes any file.
  EXPECT_EQ(names, (std::vector<std::string>{"A plain folder", "B linked", "C gone", "E linked too",
                                             "song.mp3"}));
}

}  // namespace
