/*
 * Finds the cover image of an audio file or folder and describes what that cover is made from.
 * find_cover tries the tag reader's embedded picture first, then the best-ranked image file of the
 * folder. folder_cover ranks the directory entries with folder_image_rank, sorts them, and takes
 * the first whose bytes carry a known image signature. cover_sources builds text from the same
 * inputs without reading any image: the path, the file stamp, and the name and stamp of every
 * rankable image. Text keyed on it therefore changes whenever any candidate changes.
 */
#include "track/cover.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "track/file_bytes.h"
#include "track/tag_reader.h"
#include "music/kinds.h"
#include "service/paths.h"
#include "service/platform.h"
#include "text/utf.h"

namespace {

// Compares `length` bytes at offset `at`. The explicit length lets prefixes that contain NUL bytes
// match, and the size check keeps a short input from being compared out of range.
bool starts_with(const std::string& bytes, const char* prefix, std::size_t length,
                 std::size_t at = 0) {
  return bytes.size() >= at + length && bytes.compare(at, length, prefix, length) == 0;
}

// Where a file's name ranks as a folder image: 0 best; -1 when it is none.
int folder_image_rank(const WideString& name) {
  // The rank is stem index * 6 + extension index, so each stem outranks the next whatever the
  // extension. "Folder.PNG" is stem 1 and extension 2, giving 8, while "cover.bmp" gives 5 and
  // wins.
  static const char16_t* const kStems[] = {u"cover", u"folder", u"front", u"album"};
  static const char16_t* const kExtensions[] = {u".jpg", u".jpeg", u".png",
                                                 u".webp", u".gif", u".bmp"};
  const auto dot = name.rfind(u'.');
  // The name must also pass is_image_extension. A matching stem with an extension outside
  // kExtensions still ends at -1 below.
  if (dot == WideString::npos || !is_image_extension(name)) return -1;
  const WideString stem = fold_ascii(name.substr(0, dot));
  const WideString extension = fold_ascii(name.substr(dot));
  for (int s = 0; s < 4; ++s) {
    if (stem != kStems[s]) continue;
    for (int e = 0; e < 6; ++e) {
      if (extension == kExtensions[e]) return s * 6 + e;
    }
  }
  return -1;
}

bool folder_cover(const WideString& folder, CoverImage& cover) {
  std::vector<DirectoryEntry> entries;
  if (!platform().list_directory(folder, entries)) return false;
  std::vector<std::pair<int, WideString>> candidates;
  for (const DirectoryEntry& entry : entries) {
    if (entry.is_directory) continue;
    const int rank = folder_image_rank(entry.name);
    if (rank >= 0) candidates.emplace_back(rank, entry.name);
  }
  // Pairs sort by rank, then by name. Equal ranks differ only in case ("Cover.jpg" and
  // "cover.JPG"), so they resolve in a fixed code-unit order.
  std::sort(candidates.begin(), candidates.end());
  for (const auto& candidate : candidates) {
    std::string bytes;
    // A candidate that cannot be read or exceeds kCoverLimit is skipped and the next rank is
    // tried.
    if (!read_listed_bytes(join_path(folder, candidate.second), kCoverLimit, bytes)) continue;
    // A file named like an image that is not one is passed over.
    const char* type = image_type_of(bytes);
    if (type == nullptr) continue;
    cover.bytes = std::move(bytes);
    cover.content_type = type;
    return true;
  }
  return false;
}

}  // namespace

const char* image_type_of(const std::string& bytes) {
  if (starts_with(bytes, "\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (starts_with(bytes, "\x89PNG\r\n\x1A\n", 8)) return "image/png";
  if (starts_with(bytes, "GIF87a", 6) || starts_with(bytes, "GIF89a", 6)) return "image/gif";
  // For WebP, "RIFF" is at offset 0 and "WEBP" at offset 8. The four bytes between them hold the
  // RIFF size.
  if (starts_with(bytes, "RIFF", 4) && starts_with(bytes, "WEBP", 4, 8)) return "image/webp";
  // BMP has only a two-byte signature, so the input must also be longer than the 14-byte file
  // header.
  if (starts_with(bytes, "BM", 2) && bytes.size() > 14) return "image/bmp";
  return nullptr;
}

bool find_cover(const WideString& full_path, CoverImage& cover) {
  if (platform().is_directory(full_path)) return folder_cover(full_path, cover);
  const char* kind = file_kind(name_of(full_path));
  // Only an existing file of the audio kind gets a cover. Any other file returns false without its
  // folder being looked at.
  if (kind == nullptr || std::strcmp(kind, "audio") != 0 || !listed_file_exists(full_path)) {
    return false;
  }
  std::string bytes;
  // An embedded picture whose bytes are no known image format falls through to the folder, as does
  // a file with no picture.
  if (read_embedded_picture(full_path, bytes)) {
    if (const char* type = image_type_of(bytes)) {
      cover.bytes = std::move(bytes);
      cover.content_type = type;
      return true;
    }
  }
  return folder_cover(parent_of(full_path), cover);
}

namespace {

Utf8String stamp_text(const FileStamp& stamp) {
  return std::to_string(stamp.size) + ":" + std::to_string(stamp.modified);
}

}  // namespace

bool cover_sources(const WideString& full_path, Utf8String& sources) {
  const PlatformOps& os = platform();
  sources = utf16_to_utf8(full_path);
  WideString folder = full_path;
  if (!os.is_directory(full_path)) {
    const char* kind = file_kind(name_of(full_path));
    FileStamp stamp;
    if (kind == nullptr || std::strcmp(kind, "audio") != 0 || !os.file_stamp(full_path, stamp)) {
      return false;
    }
    // The file's stamp (size and modification time) is added, so a change to the embedded picture
    // changes the text.
    sources += "|" + stamp_text(stamp);
    folder = parent_of(full_path);
  }
  std::vector<DirectoryEntry> entries;
  // An unreadable folder still gives true. The text then covers only the path and, for a file, its
  // stamp.
  if (!os.list_directory(folder, entries)) return true;
  std::vector<WideString> images;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.is_directory && folder_image_rank(entry.name) >= 0) images.push_back(entry.name);
  }
  // Sorting by name gives the same text for the same folder whatever order the listing came in.
  std::sort(images.begin(), images.end());
  for (const WideString& name : images) {
    FileStamp stamp;
    // An image whose stamp cannot be read is left out. Example:
    // "/m/a.flac|1234:5678|cover.jpg=9000:5679".
    if (os.file_stamp(join_path(folder, name), stamp)) {
      sources += "|" + utf16_to_utf8(name) + "=" + stamp_text(stamp);
    }
  }
  return true;
}
