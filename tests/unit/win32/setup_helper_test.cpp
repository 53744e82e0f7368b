// The installer helper's decisions and its file operations on real files.
#include "setup/win32/setup_helper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "service/win32/same_file.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each row pairs a StartLook with the result start_outcome must give; -1 is expected wherever the
// look settles nothing yet, as in the two "still starting" rows and the self-update hand-over.
TEST(SetupStart, WhatEachLookSettles) {
  const struct {
    const char* what;
    StartLook look;
    int expected;
  } cases[] = {
      {"still starting", {false, 0, false, false}, -1},
      {"port written, not answering yet", {false, 0, true, false}, -1},
      {"answering", {false, 0, true, true}, kSetupDone},
      {"no free port", {true, 1, false, false}, kSetupNoFreePort},
      {"another instance held the guard", {true, 0, false, false}, kSetupAnotherCopy},
      // Served, then handed over to a downloaded build: its restart answers.
      {"handed over to a self-update", {true, 0, true, false}, -1},
      {"crashed", {true, 0xC0000005, false, false}, kSetupNoAnswer},
      {"killed", {true, 9, true, false}, kSetupNoAnswer},
  };
  // Streaming c.what into the failure message names the failing row.
  for (const auto& c : cases) EXPECT_EQ(start_outcome(c.look), c.expected) << c.what;
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// caller's next step; binary mode keeps the content byte for byte.
void touch(const fs::path& path, const std::string& content = "x") {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(SameFile, OneFileHoweverSpeltAndNoOther) {
  TempDir dir;
  fs::create_directories(dir.path / "Tessavin Server");
  fs::create_directories(dir.path / "Elsewhere");
  touch(dir.path / "Tessavin Server" / "TessavinServer.exe");
  touch(dir.path / "Elsewhere" / "TessavinServer.exe");
  const WideString installed = (dir.path / "Tessavin Server" / "TessavinServer.exe").u16string();
  // Only ASCII letters are raised, e.g. u'e' (0x65) becomes u'E' (0x45), so a match checks that
  // same_file ignores case.
  WideString upper = installed;
  for (auto& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  EXPECT_TRUE(same_file(installed, installed));
  EXPECT_TRUE(same_file(installed, upper));
  EXPECT_TRUE(same_file(installed,
                        (dir.path / "Tessavin Server" / "." / "TessavinServer.exe").u16string()));
  // Both files are named alike and hold the same "x", so a false result shows same_file does not
  // compare names or content.
  EXPECT_FALSE(same_file(installed, (dir.path / "Elsewhere" / "TessavinServer.exe").u16string()));
  // Missing files fall back to comparing the paths.
  const WideString gone = (dir.path / "Gone" / "TessavinServer.exe").u16string();
  EXPECT_TRUE(same_file(gone, gone));
  EXPECT_FALSE(same_file(gone, installed));
  // An empty path never matches a real file.
  EXPECT_FALSE(same_file(u"", installed));
}

TEST(RemoveTree, DeletesEverythingBelowIncludingReadOnlyFiles) {
  TempDir dir;
  const fs::path data = dir.path / "data";
  fs::create_directories(data / "music" / "Live");
  touch(data / "settings.json", "{}");
  touch(data / "music" / "Live" / "01 Intro.mp3");
  // A read-only file makes a plain delete fail, so this checks that remove_tree clears the
  // attribute or works round it.
  SetFileAttributesW((data / "music" / "Live" / "01 Intro.mp3").wstring().c_str(),
                     FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(remove_tree(data.u16string()), kSetupDone);
  // The root itself is removed, not just emptied.
  EXPECT_FALSE(fs::exists(data));
  // Nothing there is nothing to do.
  EXPECT_EQ(remove_tree(data.u16string()), kSetupDone);
}

// A link in the music folder goes; the music it points at stays.
TEST(RemoveTree, RemovesLinksWithoutEnteringThem) {
  TempDir dir;
  const fs::path data = dir.path / "data";
  const fs::path library = dir.path / "library";
  fs::create_directories(data / "music");
  fs::create_directories(library / "Album");
  touch(library / "Album" / "song.flac", "kept");
  // The link sits inside the tree being removed and points outside it.
  const std::wstring link = (data / "music" / "Album").wstring();
  // Wine reports such a link made and makes nothing.
  if (!CreateSymbolicLinkW(
          link.c_str(), (library / "Album").wstring().c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no directory links for this user: " << GetLastError();
  }
  // Confirms a real reparse point exists, so a pass cannot come from an ordinary empty folder.
  ASSERT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(remove_tree(data.u16string()), kSetupDone);
  EXPECT_FALSE(fs::exists(data));
  // The target still holds "kept", so remove_tree deleted the link without descending into it.
  EXPECT_EQ(read_file(library / "Album" / "song.flac"), "kept");
}

}  // namespace
