#include "store/documents.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "service/atomic_write.h"
#include "service/file_read.h"
#include "service/paths.h"
#include "service/platform.h"
#include "text/json.h"
#include "text/utf.h"

namespace {

bool is_name_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// What the Windows pattern "*.json" picks: the suffix, ASCII case ignored.
bool has_json_suffix(const WideString& name) {
  static constexpr char16_t kSuffix[] = u".json";
  constexpr std::size_t kLength = 5;
  if (name.size() < kLength) return false;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (fold(name[name.size() - kLength + i]) != kSuffix[i]) return false;
  }
  return true;
}

bool read_all(FileHandle file, std::uint64_t size, Utf8String& out) {
  if (size > out.max_size()) return false;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t got = 0;
  if (!read_up_to(file, out.data(), out.size(), got)) return false;
  out.resize(got);  // shorter when the file shrank meanwhile
  return true;
}

const DocumentBounds kDefaultBounds;
const DocumentBounds* g_bounds = &kDefaultBounds;

// The rooms held by writes under way, on top of what the disk shows.
std::mutex g_room_lock;
std::uint64_t g_held_bytes = 0;
std::uint64_t g_held_names = 0;

}  // namespace

const DocumentBounds& document_bounds() { return *g_bounds; }

void set_document_bounds(const DocumentBounds* bounds) {
  g_bounds = bounds != nullptr ? bounds : &kDefaultBounds;
}

bool reserve_document_room(const WideString& path, std::uint64_t length, DocumentRoom& room) {
  const PlatformOps& os = platform();
  const DocumentBounds& bounds = document_bounds();
  std::lock_guard<std::mutex> guard(g_room_lock);
  // Read afresh each time: the user may add or remove files by hand.
  std::uint64_t bytes = 0;
  std::uint64_t count = 0;
  std::vector<DirectoryEntry> entries;
  const WideString directory = data_directory();
  os.list_directory(directory, entries);
  for (const DirectoryEntry& entry : entries) {
    if (entry.is_directory || !has_json_suffix(entry.name)) continue;
    FileStamp stamp;
    if (os.file_stamp(join_path(directory, entry.name), stamp)) bytes += stamp.size;
    ++count;
  }
  FileStamp old;
  room.new_name = !os.file_stamp(path, old);
  if (!room.new_name) bytes -= std::min(bytes, old.size);
  room.bytes = length;
  const std::uint64_t names = count + g_held_names + (room.new_name ? 1 : 0);
  if ((room.new_name && names > bounds.max_count) || length > bounds.max_bytes ||
      bytes + g_held_bytes > bounds.max_bytes - length) {
    return false;
  }
  g_held_bytes += room.bytes;
  if (room.new_name) ++g_held_names;
  return true;
}

namespace {

void release_locked(const DocumentRoom& room) {
  g_held_bytes -= room.bytes;
  if (room.new_name) --g_held_names;
}

}  // namespace

void release_document_room(const DocumentRoom& room) {
  std::lock_guard<std::mutex> guard(g_room_lock);
  release_locked(room);
}

bool commit_document(AtomicWrite& write, const DocumentRoom& room) {
  // The new file appears on disk and its room is let go in one step: in
  // between, another write's reckoning would count it twice.
  std::lock_guard<std::mutex> guard(g_room_lock);
  const bool stored = commit_atomic_write(write);
  release_locked(room);
  return stored;
}

bool is_valid_document_name(const Utf8String& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    if (!is_name_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

WideString document_path(const Utf8String& name) {
  return join_path(data_directory(), utf8_to_utf16(name) + u".json");
}

Utf8String list_documents() {
  Utf8String out = "[";
  std::vector<DirectoryEntry> entries;
  platform().list_directory(data_directory(), entries);
  bool first = true;
  for (const DirectoryEntry& entry : entries) {
    if (entry.is_directory || !has_json_suffix(entry.name)) continue;
    if (!first) out += ',';
    out += '"' + json_escape(utf16_to_utf8(entry.name)) + '"';
    first = false;
  }
  out += ']';
  return out;
}

bool read_whole_file(const WideString& path, Utf8String& out) {
  const PlatformOps& os = platform();
  // A writer replaces the document by moving a new file over it, and a delete
  // removes it; neither may fail because a reader has it open.
  const FileHandle file = os.open_for_read(path, DeleteSharing::allowed);
  if (file == kNoFile) return false;
  std::uint64_t size = 0;
  out.clear();
  const bool read = os.file_size(file, size) && read_all(file, size, out);
  os.close_file(file);
  if (!read) return false;
  if (out.size() >= 3 && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
  return true;
}
