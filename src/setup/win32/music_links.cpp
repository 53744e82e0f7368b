// Links the user's music folders into the music folder, lists and removes
// them. Junctions need no rights and are what Windows makes for local
// folders; a junction cannot point at a share, and some file systems (FAT
// drives, Wine) make none, so a directory symbolic link stands in there.
#include "setup/win32/music_links.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "service/win32/reparse_data.h"
#include "service/win32/wide.h"
#include "setup/win32/setup_helper.h"

namespace {

// Long paths: the literal form lifts the 260-character limit.
WideString literal(const WideString& path) {
  if (path.rfind(u"\\\\?\\", 0) == 0) return path;
  if (is_network_path(path)) return u"\\\\?\\UNC\\" + path.substr(2);
  return u"\\\\?\\" + path;
}

// The absolute form of `given`, without a trailing separator or a literal
// prefix; empty when it cannot be made.
WideString absolute_folder(const WideString& given) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetFullPathNameW(wide(given), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return {};
  WideString path(reinterpret_cast<const char16_t*>(buffer.data()), length);
  if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) {
    path = u"\\\\" + path.substr(8);
  } else if (path.rfind(u"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  return path;
}

bool is_reachable_folder(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(wide(literal(path)));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What the link at `path` names, read from the link itself; where the
// system cannot read that (Wine), where it leads.
WideString link_target_of(const WideString& path) {
  const HANDLE handle =
      CreateFileW(wide(literal(path)), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  WideString target;
  if (DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                      static_cast<DWORD>(data.size()), &got, nullptr)) {
    data.resize(got);
    target = reparse_target(data);
  } else {
    wchar_t buffer[32768];
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer, 32768, 0);
    if (length > 0 && length < 32768) {
      target = absolute_folder(WideString(reinterpret_cast<const char16_t*>(buffer), length));
    }
  }
  CloseHandle(handle);
  return target;
}

bool is_folder(const WideString& path) { return is_reachable_folder(path); }

bool name_taken(const WideString& path) {
  return GetFileAttributesW(wide(literal(path))) != INVALID_FILE_ATTRIBUTES;
}

bool create_directory(const WideString& path) {
  return CreateDirectoryW(wide(literal(path)), nullptr) != 0 ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

std::vector<MusicLink> links_in(const WideString& music) {
  std::vector<MusicLink> links;
  WIN32_FIND_DATAW found;
  const HANDLE listing = FindFirstFileW(wide(literal(music) + u"\\*"), &found);
  if (listing == INVALID_HANDLE_VALUE) return links;
  do {
    const WideString name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name == u"." || name == u"..") continue;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    links.push_back({name, link_target_of(music + u"\\" + name)});
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return links;
}

bool make_junction(const WideString& link, const WideString& folder) {
  const std::string data = junction_data(folder);
  if (data.empty() || !CreateDirectoryW(wide(literal(link)), nullptr)) return false;
  const HANDLE handle =
      CreateFileW(wide(literal(link)), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (handle != INVALID_HANDLE_VALUE) {
    DWORD ignored = 0;
    made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, const_cast<char*>(data.data()),
                           static_cast<DWORD>(data.size()), nullptr, 0, &ignored, nullptr) != 0;
    CloseHandle(handle);
  }
  if (!made) RemoveDirectoryW(wide(literal(link)));
  return made;
}

// Without Developer Mode or an administrator's rights Windows refuses the
// unprivileged flag's request with ERROR_PRIVILEGE_NOT_HELD.
unsigned long make_symbolic_link(const WideString& link, const WideString& folder) {
  if (CreateSymbolicLinkW(
          wide(literal(link)), wide(folder),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return 0;
  }
  const unsigned long error = GetLastError();
  return error == 0 ? ERROR_GEN_FAILURE : error;
}

bool same_folder(const WideString& a, const WideString& b) {
  return folder_contains(a, b) && folder_contains(b, a);
}

// Removed only when the system reads it as a link (its reparse data can be
// read): then RemoveDirectoryW takes the link and never what it points at.
// Wine shows a Unix symbolic link as a link without reparse data, and its
// RemoveDirectoryW on one deletes the empty folder it points at, so such a
// link is left alone.
bool remove_link(const WideString& path) {
  const HANDLE handle =
      CreateFileW(wide(literal(path)), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  const bool is_link = DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                                       static_cast<DWORD>(data.size()), &got, nullptr) != 0;
  CloseHandle(handle);
  return is_link && RemoveDirectoryW(wide(literal(path))) != 0;
}

const LinkSystemOps kWindowsLinks = {
    .is_folder = is_folder,
    .name_taken = name_taken,
    .create_directory = create_directory,
    .links_in = links_in,
    .make_junction = make_junction,
    .make_symbolic_link = make_symbolic_link,
    .remove_link = remove_link,
};
const LinkSystemOps* g_links = nullptr;

}  // namespace

const LinkSystemOps& link_system() { return g_links ? *g_links : kWindowsLinks; }

void set_link_system(const LinkSystemOps* ops) { g_links = ops; }

int link_music_folder(const WideString& install_dir, const WideString& given) {
  const LinkSystemOps& fs = link_system();
  const WideString folder = absolute_folder(given);
  if (folder.empty() || !fs.is_folder(folder)) return kSetupFolderMissing;
  const WideString data = install_dir + u"\\data";
  const WideString music = data + u"\\music";
  // A folder holding the install folder would hold the music folder too,
  // and one inside the music folder is there already.
  if (folder_contains(folder, install_dir) || folder_contains(music, folder)) {
    return kSetupFolderLoop;
  }
  fs.create_directory(data);
  fs.create_directory(music);
  // Chosen again (an upgrade, or twice in the list): the link there stays.
  for (const MusicLink& link : fs.links_in(music)) {
    if (!link.target.empty() && same_folder(link.target, folder)) return kSetupDone;
  }
  const WideString name = unused_name(link_name_for(folder), [&](const WideString& candidate) {
    return fs.name_taken(music + u"\\" + candidate);
  });
  const WideString link = music + u"\\" + name;
  if (is_network_path(folder) || !fs.make_junction(link, folder)) {
    const unsigned long error = fs.make_symbolic_link(link, folder);
    if (error == ERROR_PRIVILEGE_NOT_HELD) return kSetupLinkNeedsRights;
    if (error != 0) return kSetupLinkFailed;
  }
  // Some systems report a link made that is not there (Wine): only a link
  // that leads to the folder counts.
  return fs.is_folder(link) ? kSetupDone : kSetupLinkFailed;
}

int unlink_music_folder(const WideString& install_dir, const WideString& name) {
  if (name.empty() || name.find_first_of(u"\\/:") != WideString::npos || name == u"." ||
      name == u"..") {
    return kSetupUsage;
  }
  const LinkSystemOps& fs = link_system();
  const WideString music = install_dir + u"\\data\\music";
  for (const MusicLink& link : fs.links_in(music)) {
    if (link.name == name)
      return fs.remove_link(music + u"\\" + name) ? kSetupDone : kSetupNotRemoved;
  }
  // Only a link goes: a real folder of music is the user's.
  return fs.name_taken(music + u"\\" + name) ? kSetupNotRemoved : kSetupDone;
}

int unlink_all_music_folders(const WideString& install_dir) {
  const LinkSystemOps& fs = link_system();
  const WideString music = install_dir + u"\\data\\music";
  bool all = true;
  for (const MusicLink& link : fs.links_in(music)) all &= fs.remove_link(music + u"\\" + link.name);
  return all ? kSetupDone : kSetupNotRemoved;
}

int list_music_folders(const WideString& install_dir, const WideString& list_file) {
  // UTF-16 LE with a byte order mark, one "name<TAB>target" per line: what
  // the installer's script reads with FileReadUTF16LE.
  WideString text = u"\xFEFF";
  for (const MusicLink& link : link_system().links_in(install_dir + u"\\data\\music")) {
    text += link.name + u"\t" + link.target + u"\r\n";
  }
  const HANDLE file = CreateFileW(wide(list_file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kSetupUsage;
  DWORD written = 0;
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
  const bool ok = WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
  CloseHandle(file);
  return ok ? kSetupDone : kSetupUsage;
}
