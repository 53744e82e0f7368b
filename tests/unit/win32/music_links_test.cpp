// The installer helper's music links: the naming rules, the reparse data of
// a junction, and links made and listed on real folders.
#include "setup/win32/music_links.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "service/win32/reparse_data.h"
#include "setup/win32/setup_helper.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The name is the last path component, and a trailing backslash is ignored. A drive root gives its
// letter without the colon, and a share path gives its last component.
TEST(MusicLinkNames, NamedAfterTheFolder) {
  const struct {
    const char16_t* folder;
    const char16_t* name;
  } cases[] = {
      {u"D:\\Music", u"Music"},
      {u"D:\\Music\\", u"Music"},
      {u"C:\\Users\\李\\音乐", u"音乐"},
      {u"\\\\nas\\music", u"music"},
      {u"\\\\nas\\share\\Lossless Rips", u"Lossless Rips"},
      {u"E:\\", u"E"},
      {u"E:", u"E"},
  };
  for (const auto& c : cases) {
    // The narrow string is built only for the failure message.
    EXPECT_EQ(link_name_for(c.folder), WideString(c.name)) << fs::path(c.folder).string();
  }
}

TEST(MusicLinkNames, ATakenNameGetsTheFirstFreeSuffix) {
  // Builds a predicate that is true just for the listed names. unused_name tries the name, then "
  // (2)", " (3)" and so on, and returns the first one that is free. With Music, Music (2) and
  // Music (3) taken it returns Music (4).
  const auto taken = [](std::initializer_list<const char16_t*> names) {
    return [names](const WideString& name) {
      for (const char16_t* n : names) {
        if (name == n) return true;
      }
      return false;
    };
  };
  EXPECT_EQ(unused_name(u"Music", taken({})), u"Music");
  EXPECT_EQ(unused_name(u"Music", taken({u"Music"})), u"Music (2)");
  EXPECT_EQ(unused_name(u"Music", taken({u"Music", u"Music (2)", u"Music (3)"})), u"Music (4)");
}

// folder_contains ignores case and a trailing backslash and counts a folder as containing itself.
// The inner path must continue at a separator, so me does not contain mel.
TEST(MusicLinkNames, ContainmentIgnoresCaseAndNeedsAWholeComponent) {
  const struct {
    const char16_t* outer;
    const char16_t* inner;
    bool contains;
  } cases[] = {
      {u"C:\\Users\\me", u"C:\\Users\\me\\AppData\\Local\\Programs\\Tessavin Server", true},
      {u"c:\\users\\ME\\", u"C:\\Users\\me\\AppData", true},
      {u"C:\\Users\\me", u"C:\\Users\\me", true},
      {u"C:\\", u"C:\\Users", true},
      {u"C:\\Users\\me", u"C:\\Users\\mel", false},
      {u"C:\\Users\\me\\Music", u"C:\\Users\\me", false},
      {u"D:\\Music", u"C:\\Music", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_contains(c.outer, c.inner), c.contains)
        << fs::path(c.outer).string() << " / " << fs::path(c.inner).string();
  }
  EXPECT_TRUE(is_network_path(u"\\\\nas\\music"));
  EXPECT_FALSE(is_network_path(u"\\\\?\\C:\\Music"));
  EXPECT_FALSE(is_network_path(u"D:\\Music"));
}

// junction_data builds a junction's reparse buffer, and reparse_target reads the target back from
// it. Each target must come back as it was given.
TEST(ReparseData, AJunctionReadsBackAsItsTarget) {
  for (const WideString target : {WideString(u"D:\\Music"), WideString(u"C:\\Users\\李\\音乐"),
                                  WideString(u"\\\\nas\\share\\music")}) {
    const std::string data = junction_data(target);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(reparse_target(data), target);
    // The name the system follows is the NT form, kept beside the print name.
    const WideString nt =
        target[0] == u'\\' ? u"\\??\\UNC\\" + target.substr(2) : u"\\??\\" + target;
    // The NT name is searched for as raw UTF-16 bytes, two per code unit.
    EXPECT_NE(data.find(std::string(reinterpret_cast<const char*>(nt.data()), nt.size() * 2)),
              std::string::npos);
    // Cut anywhere, it names nothing rather than something else.
    for (std::size_t cut = 0; cut < data.size() - 4; cut += 3) {
      EXPECT_TRUE(reparse_target(data.substr(0, cut)).empty()) << cut;
    }
  }
  // Trailing backslashes are dropped from the target.
  EXPECT_EQ(reparse_target(junction_data(u"D:\\Music\\\\")), u"D:\\Music");
  EXPECT_TRUE(junction_data(u"Music").empty());
  EXPECT_TRUE(junction_data(u"\\\\?\\D:\\Music").empty());
  EXPECT_TRUE(junction_data(WideString(9000, u'x').insert(0, u"D:\\")).empty());
}

TEST(ReparseData, ASymbolicLinkWithoutAPrintNameReadsItsSubstituteName) {
  // Tag, length, reserved; substitute at 0 (\??\D:\A, 16 bytes), print name
  // empty; flags; the path buffer.
  const WideString substitute = u"\\??\\D:\\A";
  std::string data;
  auto put16 = [&](unsigned v) {
    data += static_cast<char>(v & 0xFF);
    data += static_cast<char>(v >> 8);
  };
  // The tag IO_REPARSE_TAG_SYMLINK is written as two 16-bit halves, low half first. The data
  // length is 28: 12 bytes of offsets, lengths and flags plus 16 bytes of path.
  put16(0x000C);
  put16(0xA000);
  put16(12 + 16);
  put16(0);
  put16(0);
  put16(16);
  put16(16);
  put16(0);
  put16(0);
  put16(0);
  data.append(reinterpret_cast<const char*>(substitute.data()), 16);
  EXPECT_EQ(reparse_target(data), u"D:\\A");
  // Changing the tag's low byte makes the buffer another kind of reparse point, and it must then
  // read as no target.
  data[0] = 0x42;  // another kind of reparse point
  EXPECT_TRUE(reparse_target(data).empty());
}

// A file system of folders and links in memory, so that every way of making
// a link can be shown (Wine makes neither junctions nor directory links).
struct FakeLinks {
  std::set<WideString> folders;            // upper-cased paths that are folders
  std::map<WideString, WideString> links;  // link path -> target, as made
  std::vector<std::string> made;           // "junction <path>" / "symlink <path>"
  bool junctions = true;                   // the file system makes junctions
  unsigned long symlink_error = 0;         // what a symbolic link request answers
  bool symlink_lies = false;               // says made, makes nothing

  // Upper-cases each code unit so that lookups ignore case, as Windows does. The stored keys, and
  // the names fake_links_in returns, are upper-cased as a result.
  static WideString key(WideString path) {
    for (auto& c : path) c = static_cast<char16_t>(std::towupper(c));
    return path;
  }
};
FakeLinks* g_fake = nullptr;

// A link counts as a folder when its target is a known folder, and links are followed one level
// only.
bool fake_is_folder(const WideString& path) {
  const auto link = g_fake->links.find(FakeLinks::key(path));
  if (link != g_fake->links.end()) return g_fake->folders.count(FakeLinks::key(link->second)) > 0;
  return g_fake->folders.count(FakeLinks::key(path)) > 0;
}
bool fake_name_taken(const WideString& path) {
  return g_fake->links.count(FakeLinks::key(path)) > 0 ||
         g_fake->folders.count(FakeLinks::key(path)) > 0;
}
bool fake_create_directory(const WideString& path) {
  g_fake->folders.insert(FakeLinks::key(path));
  return true;
}
// Any key under the folder's prefix is listed, with the prefix cut off. The names are the
// upper-cased keys, which is why names() gives MUSIC.
std::vector<MusicLink> fake_links_in(const WideString& folder) {
  std::vector<MusicLink> found;
  const WideString prefix = FakeLinks::key(folder) + u"\\";
  for (const auto& [path, target] : g_fake->links) {
    if (path.rfind(prefix, 0) == 0) found.push_back({path.substr(prefix.size()), target});
  }
  return found;
}
// Refusing here when junctions is false makes link_music_folder fall back to a directory link, as
// the share test shows.
bool fake_make_junction(const WideString& link, const WideString& target) {
  if (!g_fake->junctions) return false;
  g_fake->links[FakeLinks::key(link)] = target;
  g_fake->made.push_back("junction " + fs::path(link).filename().string());
  return true;
}
// Returns a Win32 error code, where 0 means made. When symlink_lies is set the link is recorded in
// made but never stored, so it cannot be found afterwards.
unsigned long fake_make_symbolic_link(const WideString& link, const WideString& target) {
  if (g_fake->symlink_error != 0) return g_fake->symlink_error;
  if (!g_fake->symlink_lies) g_fake->links[FakeLinks::key(link)] = target;
  g_fake->made.push_back("symlink " + fs::path(link).filename().string());
  return 0;
}
bool fake_remove_link(const WideString& path) {
  return g_fake->links.erase(FakeLinks::key(path)) > 0;
}

const LinkSystemOps kFakeLinks = {
    .is_folder = fake_is_folder,
    .name_taken = fake_name_taken,
    .create_directory = fake_create_directory,
    .links_in = fake_links_in,
    .make_junction = fake_make_junction,
    .make_symbolic_link = fake_make_symbolic_link,
    .remove_link = fake_remove_link,
};

class MusicLinks : public ::testing::Test {
 protected:
  // Every test runs against the in-memory system through g_fake. TearDown removes it so later
  // tests see the real system.
  void SetUp() override {
    g_fake = &fake;
    set_link_system(&kFakeLinks);
    for (const char16_t* folder :
         {u"D:\\Music", u"E:\\Rips\\Music", u"\\\\nas\\music", u"C:\\Users\\me\\Music"}) {
      fake.folders.insert(FakeLinks::key(folder));
    }
  }
  void TearDown() override {
    set_link_system(nullptr);
    g_fake = nullptr;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const MusicLink& link : fake_links_in(music)) out.push_back(fs::path(link.name).string());
    return out;
  }

  FakeLinks fake;
  const WideString install = u"C:\\Users\\me\\AppData\\Local\\Programs\\Tessavin Server";
  // music is the upper-cased key of the install's data\music folder, where the links are made.
  const WideString music = FakeLinks::key(install + u"\\data\\music");
};

TEST_F(MusicLinks, LocalFoldersBecomeJunctionsOnceEachWithSuffixesForTakenNames) {
  EXPECT_EQ(link_music_folder(install, u"D:\\Music"), kSetupDone);
  // The same folder given with a different case and a trailing backslash adds no second link.
  // E:\Rips\Music also takes the name Music, so it gets Music (2).
  EXPECT_EQ(link_music_folder(install, u"d:\\music\\"), kSetupDone);  // chosen again
  EXPECT_EQ(link_music_folder(install, u"E:\\Rips\\Music"), kSetupDone);
  EXPECT_EQ(fake.made, (std::vector<std::string>{"junction Music", "junction Music (2)"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"MUSIC", "MUSIC (2)"}));
}

TEST_F(MusicLinks, SharesAndFileSystemsWithoutJunctionsGetDirectoryLinks) {
  // The share gets the symbolic link named music. With junctions off, D:\Music also gets a
  // symbolic link, and because music is taken it becomes Music (2).
  EXPECT_EQ(link_music_folder(install, u"\\\\nas\\music"), kSetupDone);
  fake.junctions = false;
  EXPECT_EQ(link_music_folder(install, u"D:\\Music"), kSetupDone);
  // Names compare without regard to case, as Windows compares them.
  EXPECT_EQ(fake.made, (std::vector<std::string>{"symlink music", "symlink Music (2)"}));
}

TEST_F(MusicLinks, EachRefusalHasItsOwnAnswerAndLeavesNothingBehind) {
  // ERROR_PRIVILEGE_NOT_HELD asks for more rights, while another error, or a link reported as made
  // but missing, counts as failed.
  fake.symlink_error = ERROR_PRIVILEGE_NOT_HELD;
  EXPECT_EQ(link_music_folder(install, u"\\\\nas\\music"), kSetupLinkNeedsRights);
  fake.symlink_error = ERROR_ACCESS_DENIED;
  EXPECT_EQ(link_music_folder(install, u"\\\\nas\\music"), kSetupLinkFailed);
  fake.symlink_error = 0;
  fake.symlink_lies = true;
  EXPECT_EQ(link_music_folder(install, u"\\\\nas\\music"), kSetupLinkFailed);
  EXPECT_EQ(link_music_folder(install, u"F:\\Gone"), kSetupFolderMissing);
  // The user's profile holds the install folder: a loop.
  EXPECT_EQ(link_music_folder(install, u"C:\\Users\\me"), kSetupFolderMissing);
  fake.folders.insert(FakeLinks::key(u"C:\\Users\\me"));
  EXPECT_EQ(link_music_folder(install, u"C:\\Users\\me"), kSetupFolderLoop);
  EXPECT_EQ(link_music_folder(install, u"C:\\"), kSetupFolderMissing);
  fake.folders.insert(FakeLinks::key(install + u"\\data\\music\\Album"));
  EXPECT_EQ(link_music_folder(install, install + u"\\data\\music\\Album"), kSetupFolderLoop);
  EXPECT_TRUE(names().empty());
}

TEST_F(MusicLinks, UnlinkTakesLinksOnlyNeverARealFolder) {
  ASSERT_EQ(link_music_folder(install, u"D:\\Music"), kSetupDone);
  ASSERT_EQ(link_music_folder(install, u"E:\\Rips\\Music"), kSetupDone);
  // MINE is a real folder inside data\music and not a link, so it is not removed.
  fake.folders.insert(music + u"\\MINE");
  EXPECT_EQ(unlink_music_folder(install, u"MINE"), kSetupNotRemoved);
  // A name that climbs out of the music folder is a usage error. A name that is not there counts
  // as done.
  EXPECT_EQ(unlink_music_folder(install, u"..\\.."), kSetupUsage);
  EXPECT_EQ(unlink_music_folder(install, u"NOT THERE"), kSetupDone);
  EXPECT_EQ(unlink_music_folder(install, u"MUSIC (2)"), kSetupDone);
  EXPECT_EQ(names(), (std::vector<std::string>{"MUSIC"}));
  EXPECT_EQ(unlink_all_music_folders(install), kSetupDone);
  EXPECT_TRUE(names().empty());
  // Unlinking removes only the links: the targets and the real folder are still there.
  EXPECT_EQ(fake.folders.count(FakeLinks::key(u"D:\\Music")), 1u);
  EXPECT_EQ(fake.folders.count(music + u"\\MINE"), 1u);
}

// On the real file system: a folder that is not there, or a file, is never
// linked, and the list file is what the installer's script reads.
TEST(MusicLinksOnDisk, RefusesWhatIsNoFolderAndListsInUtf16) {
  TempDir dir;
  const fs::path install = dir.path / "Tessavin Server";
  fs::create_directories(install / "data" / "music");
  std::ofstream(dir.path / "song.flac") << "x";
  const WideString at = install.u16string();
  EXPECT_EQ(link_music_folder(at, (dir.path / "gone").u16string()), kSetupFolderMissing);
  EXPECT_EQ(link_music_folder(at, (dir.path / "song.flac").u16string()), kSetupFolderMissing);
  // The temp folder contains the install folder, so linking it would be a loop.
  EXPECT_EQ(link_music_folder(at, dir.path.u16string()), kSetupFolderLoop);
  const fs::path list = dir.path / "links.txt";
  EXPECT_EQ(list_music_folders(at, list.u16string()), kSetupDone);
  std::ifstream in(list, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The list file is UTF-16 little-endian and starts with the byte order mark FF FE.
  EXPECT_EQ(bytes, "\xFF\xFE");  // a byte order mark and no links
}

}  // namespace
