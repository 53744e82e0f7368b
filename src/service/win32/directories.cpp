// Directory listing, identities, file stamps and path resolution on Windows.
#include <windows.h>
#include <winioctl.h>

#include "service/binding.h"
#include "service/win32/reparse_data.h"
#include "service/win32/wide.h"

// Entries are appended to `entries`, which is not cleared first. False comes only when the listing
// cannot be opened; an error later in the listing ends it like its end does, and the result is
// still true.
bool native::list_directory(const WideString& directory, std::vector<DirectoryEntry>& entries) {
  WIN32_FIND_DATAW found;
  WideString pattern = literal_path(directory);
  // "C:\" already ends in a separator and gives "C:\*"; "C:\Music" gives "C:\Music\*".
  if (pattern.empty() || pattern.back() != u'\\') pattern += u'\\';
  pattern += u'*';
  const HANDLE listing = FindFirstFileW(wide(pattern), &found);
  if (listing == INVALID_HANDLE_VALUE) return false;
  do {
    const WideString name(reinterpret_cast<const char16_t*>(found.cFileName));
    // The listing names the directory itself and its parent, which are not entries.
    if (name == u"." || name == u"..") continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return true;
}

bool native::directory_identity(const WideString& path, DirectoryIdentity& identity) {
  // Backup semantics open directories; links and junctions are followed.
  const HANDLE handle = CreateFileW(wide(literal_path(path)), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!ok) return false;
  // The file index alone repeats across volumes, so the volume's serial number is part of the
  // identity; the index's two 32-bit halves are joined high then low.
  identity = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

namespace {

// The two halves make one count of 100 ns ticks; it stays below 2^63 for any real date, so the
// signed cast keeps it.
std::int64_t filetime_ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

std::uint64_t file_size_of(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

// The attributes call answers from the directory entry alone, which is cheap;
// for a symbolic link that entry describes the link, so only then is the
// target opened and asked.
bool native::file_stamp(const WideString& path, FileStamp& stamp) {
  const WideString literal = literal_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(literal), GetFileExInfoStandard, &data)) return false;
  // Only files have a stamp: a directory, even one reached without a link, gives false.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    stamp.size = file_size_of(data.nFileSizeHigh, data.nFileSizeLow);
    stamp.modified = filetime_ticks(data.ftLastWriteTime);
    return true;
  }
  const HANDLE handle = CreateFileW(wide(literal), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // A link that leads to a directory fails the same way as a directory itself.
  const bool ok = GetFileInformationByHandle(handle, &info) != 0 &&
                  !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(handle);
  if (!ok) return false;
  stamp.size = file_size_of(info.nFileSizeHigh, info.nFileSizeLow);
  stamp.modified = filetime_ticks(info.ftLastWriteTime);
  return true;
}

// GetFullPathNameW returns the length without the NUL when it fits, and the size it needs (with
// the NUL) when it does not; that need is at least kMaxFullPath + 2, so the check rejects it.
bool native::full_path(const WideString& path, WideString& resolved) {
  wchar_t buffer[kMaxFullPath + 1];
  const DWORD length = GetFullPathNameW(wide(path), kMaxFullPath + 1, buffer, nullptr);
  if (length == 0 || length > kMaxFullPath) return false;
  resolved.assign(reinterpret_cast<const char16_t*>(buffer), length);
  return true;
}

// The reparse data is read from the link itself (FILE_FLAG_OPEN_REPARSE_POINT),
// so a junction to a share that is offline answers at once.
bool native::link_target(const WideString& path, WideString& target) {
  const WideString literal = literal_path(path);
  const DWORD attributes = GetFileAttributesW(wide(literal));
  // False means "not a link"; true with an empty target means a link whose target could not be
  // read.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  target.clear();
  const HANDLE handle = CreateFileW(
      wide(literal), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // The path is a link even when it cannot be opened, so the answer stays true with an empty
  // target.
  if (handle == INVALID_HANDLE_VALUE) return true;
  std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  if (DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                      static_cast<DWORD>(data.size()), &got, nullptr)) {
    data.resize(got);
    // A failed request leaves the target cleared above.
    target = reparse_target(data);
  }
  CloseHandle(handle);
  return true;
}

namespace {

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
WideString without_literal_prefix(const WideString& path) {
  // "\\?\UNC\" is 8 characters: "\\?\UNC\nas\music" keeps "nas\music" and gets "\\" back in front.
  if (path.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
  if (path.rfind(u"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

bool native::resolved_directory(const WideString& path, WideString& real) {
  const WideString literal = literal_path(path);
  const HANDLE handle = CreateFileW(wide(literal), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle, &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (ok) {
    wchar_t buffer[kMaxFullPath + 1];
    // The same length rule as GetFullPathNameW: a needed size above kMaxFullPath falls back to the
    // path as given.
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer, kMaxFullPath + 1, 0);
    // Some systems cannot name the path (Wine past about 260 characters);
    // the directory was reached all the same.
    real =
        length > 0 && length <= kMaxFullPath
            ? without_literal_prefix(WideString(reinterpret_cast<const char16_t*>(buffer), length))
            : path;
  }
  CloseHandle(handle);
  return ok;
}

bool native::modified_time(const WideString& path, std::int64_t& unix_seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(literal_path(path)), GetFileExInfoStandard, &data)) return false;
  // FILETIME counts 100 ns from 1601-01-01; 11,644,473,600 s lie before 1970.
  unix_seconds = filetime_ticks(data.ftLastWriteTime) / 10000000 - 11644473600LL;
  return true;
}
