/*
 * Reads and writes reparse buffers as little-endian bytes, with no file system involved.
 * reparse_target checks the eight-byte header, picks the path buffer's start by tag (junction or
 * symbolic link), and returns the print name or else the substitute name turned into a user form.
 * junction_data goes the other way: it makes a junction buffer whose substitute name is the NT
 * form of an absolute target and whose print name is the target as given. The put helpers append
 * fields in the order the layout needs.
 */
#include "service/win32/reparse_data.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kMountPointTag = 0xA0000003;    // IO_REPARSE_TAG_MOUNT_POINT
constexpr std::uint32_t kSymbolicLinkTag = 0xA000000C;  // IO_REPARSE_TAG_SYMLINK
// The most a reparse point holds (MAXIMUM_REPARSE_DATA_BUFFER_SIZE).
constexpr std::size_t kMaxReparseData = 16 * 1024;
constexpr std::size_t kTagAndLength = 8;  // tag, data length, reserved

// Little-endian: the byte at `at + 3` is the most significant. The caller must make sure four
// bytes are there.
std::uint32_t read32(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  return value;
}

std::uint16_t read16(const std::string& data, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    (static_cast<unsigned char>(data[at + 1]) << 8));
}

// Appended low byte first, as every field of the layout is.
void put16(std::string& data, std::uint16_t value) {
  data += static_cast<char>(value & 0xFF);
  data += static_cast<char>(value >> 8);
}

void put32(std::string& data, std::uint32_t value) {
  put16(data, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(data, static_cast<std::uint16_t>(value >> 16));
}

void put_text(std::string& data, const WideString& text) {
  for (const char16_t unit : text) put16(data, static_cast<std::uint16_t>(unit));
}

// "\??\C:\x" is the NT form of "C:\x", "\??\UNC\server\share" of
// "\\server\share".
WideString user_form(WideString path) {
  if (path.rfind(u"\\??\\UNC\\", 0) == 0) return u"\\\\" + path.substr(8);
  if (path.rfind(u"\\??\\", 0) == 0) return path.substr(4);
  return path;
}

// A drive path "C:\..." or a share "\\server..." (at least five characters); "\\\", "\\?" and
// "\\." prefixes, the literal and device forms, do not count.
bool is_absolute(const WideString& path) {
  const bool drive = path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
                     ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  const bool share = path.size() >= 5 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\' &&
                     path[2] != u'?' && path[2] != u'.';
  return drive || share;
}

}  // namespace

WideString reparse_target(const std::string& data) {
  if (data.size() < kTagAndLength) return {};
  const std::uint32_t tag = read32(data, 0);
  const std::size_t length = read16(data, 4);
  // The declared data length must fit in what was read.
  if (data.size() < kTagAndLength + length) return {};
  // Offsets count from the path buffer, which follows four 16-bit fields, and
  // for a symbolic link one 32-bit flags field more.
  std::size_t buffer = kTagAndLength + 8;
  if (tag == kSymbolicLinkTag) {
    buffer += 4;
  } else if (tag != kMountPointTag) {
    return {};
  }
  // The four name fields (and the symbolic link's flags) must lie inside the declared data.
  if (buffer > kTagAndLength + length) return {};
  const std::size_t substitute_at = read16(data, 8);
  const std::size_t substitute_length = read16(data, 10);
  const std::size_t print_at = read16(data, 12);
  const std::size_t print_length = read16(data, 14);
  auto text = [&](std::size_t at, std::size_t bytes, WideString& out) {
    // Each name must be whole UTF-16 units and end inside the declared data.
    if (bytes % 2 != 0 || buffer + at + bytes > kTagAndLength + length) return false;
    out.resize(bytes / 2);
    std::memcpy(out.data(), data.data() + buffer + at, bytes);
    return true;
  };
  WideString print;
  WideString substitute;
  // The print name is for people; some tools leave it empty.
  if (print_length > 0 && text(print_at, print_length, print)) return print;
  if (text(substitute_at, substitute_length, substitute)) return user_form(substitute);
  return {};
}

std::string junction_data(const WideString& given) {
  WideString target = given;
  while (target.size() > 3 && target.back() == u'\\') target.pop_back();
  if (!is_absolute(target)) return {};
  const WideString substitute =
      target[0] == u'\\' ? u"\\??\\UNC\\" + target.substr(2) : u"\\??\\" + target;
  // Both names, each ended by a NUL that the lengths do not count.
  const std::size_t substitute_bytes = substitute.size() * 2;
  const std::size_t print_bytes = target.size() * 2;
  const std::size_t length = 8 + substitute_bytes + 2 + print_bytes + 2;
  if (kTagAndLength + length > kMaxReparseData) return {};
  std::string data;
  put32(data, kMountPointTag);
  put16(data, static_cast<std::uint16_t>(length));
  // The reserved field, then the substitute name's offset 0: it opens the path buffer.
  put16(data, 0);
  put16(data, 0);
  put16(data, static_cast<std::uint16_t>(substitute_bytes));
  // The print name's offset is past the substitute and its NUL.
  put16(data, static_cast<std::uint16_t>(substitute_bytes + 2));
  put16(data, static_cast<std::uint16_t>(print_bytes));
  put_text(data, substitute);
  put16(data, 0);
  put_text(data, target);
  put16(data, 0);
  return data;
}
