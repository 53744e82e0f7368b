#include "library/library_scan.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "music/kinds.h"
#include "music/linked_folders.h"
#include "service/paths.h"
#include "sheet/sheet_file.h"
#include "text/utf.h"

namespace {

// An audio file the walk found, before its facts are known.
struct Found {
  TrackSource source;
  FileStamp stamp;
  bool stamp_valid = false;
  std::uint64_t sheets = 0;
};

void mix(std::uint64_t& hash, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ULL;
  }
}

// What the images of a folder with sheets are cut by: every name of the
// folder (a sheet may name an image by its stem) and each sheet's stamp.
// Never 0, which stands for a folder without sheets.
std::uint64_t sheets_fingerprint(const WideString& directory,
                                 const std::vector<WideString>& names) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const WideString& name : names) {
    mix(hash, name.data(), name.size() * sizeof(char16_t));
    mix(hash, "/", 1);
    FileStamp stamp;
    if (is_sheet_name(name) && platform().file_stamp(join_path(directory, name), stamp)) {
      mix(hash, &stamp.size, sizeof stamp.size);
      mix(hash, &stamp.modified, sizeof stamp.modified);
    }
  }
  return hash == 0 ? 1 : hash;
}

using Trail = std::vector<DirectoryIdentity>;

bool by_name(const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; }

// The tree's walk, audio files only: folders first, then files, each group
// in UTF-16 code unit order, so the index lists tracks in the tree's order.
void walk(const WideString& directory, const Utf8String& relative, Trail& trail,
          std::vector<Found>& found, ScanProgress& progress) {
  const PlatformOps& os = platform();
  std::vector<DirectoryEntry> entries;
  os.list_directory(directory, entries);
  // As the tree does: a linked folder that cannot be reached is passed by.
  if (relative.empty()) drop_unreachable_links(directory, entries);
  std::vector<DirectoryEntry> folders;
  std::vector<DirectoryEntry> files;
  std::shared_ptr<std::vector<WideString>> sheet_folder;
  std::uint64_t sheets = 0;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.is_directory && is_sheet_name(entry.name)) {
      sheet_folder = std::make_shared<std::vector<WideString>>();
      for (const DirectoryEntry& each : entries) sheet_folder->push_back(each.name);
      std::sort(sheet_folder->begin(), sheet_folder->end());
      sheets = sheets_fingerprint(directory, *sheet_folder);
      break;
    }
  }
  for (DirectoryEntry& entry : entries) {
    if (entry.is_directory) {
      folders.push_back(std::move(entry));
    } else {
      const char* kind = file_kind(entry.name);
      if (kind && std::strcmp(kind, "audio") == 0) files.push_back(std::move(entry));
    }
  }
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  const auto child_path = [&relative](const WideString& name) {
    const Utf8String text = utf16_to_utf8(name);
    return relative.empty() ? text : relative + "/" + text;
  };
  for (const DirectoryEntry& folder : folders) {
    const WideString child = join_path(directory, folder.name);
    DirectoryIdentity identity;
    const bool known = os.directory_identity(child, identity);
    if (known && std::find(trail.begin(), trail.end(), identity) != trail.end()) continue;
    if (known) trail.push_back(identity);
    walk(child, child_path(folder.name), trail, found, progress);
    if (known) trail.pop_back();
  }
  for (const DirectoryEntry& file : files) {
    Found item;
    item.source.full_path = join_path(directory, file.name);
    item.source.path = child_path(file.name);
    item.source.sheet_folder = sheet_folder;
    item.sheets = sheets;
    item.stamp_valid = os.file_stamp(item.source.full_path, item.stamp);
    found.push_back(std::move(item));
    progress.files.store(found.size());
  }
}

}  // namespace

LibraryEntries refresh_library(const WideString& root, const LibraryEntries& previous,
                               TrackReader reader, ScanProgress& progress, bool& changed) {
  const PlatformOps& os = platform();
  progress.files = 0;
  progress.to_read = 0;
  progress.read = 0;
  progress.phase = ScanPhase::listing;

  std::vector<Found> found;
  Trail trail;
  DirectoryIdentity identity;
  if (os.directory_identity(root, identity)) trail.push_back(identity);
  walk(root, "", trail, found, progress);

  std::unordered_map<std::string_view, const LibraryEntry*> known;
  known.reserve(previous.size());
  for (const LibraryEntry& entry : previous) known.emplace(entry.path, &entry);

  // Unchanged files keep their facts; the rest are marked for reading.
  LibraryEntries next(found.size());
  std::vector<std::size_t> stale;
  for (std::size_t i = 0; i < found.size(); ++i) {
    next[i].path = found[i].source.path;
    next[i].sheets = found[i].sheets;
    const auto old = known.find(next[i].path);
    if (old != known.end() && found[i].stamp_valid && old->second->stamp_valid &&
        old->second->stamp == found[i].stamp && old->second->sheets == found[i].sheets) {
      next[i].stamp = found[i].stamp;
      next[i].stamp_valid = true;
      next[i].info = old->second->info;
    } else {
      stale.push_back(i);
    }
  }
  progress.to_read = stale.size();
  progress.phase = ScanPhase::reading;

  for (const std::size_t i : stale) {
    LibraryEntry& entry = next[i];
    const Found& file = found[i];
    // Whatever a reader meets in one file (TagLib out of memory on a
    // crafted one, say) makes that file unreadable, never the scan.
    Utf8String info;
    bool read = false;
    try {
      read = reader(file.source, info) && is_library_info(info);
    } catch (...) {
      read = false;
    }
    entry.info = read ? std::move(info) : Utf8String("{}");
    // A file that changed while it was read may have given either version:
    // it is read again next time.
    FileStamp after;
    entry.stamp = file.stamp;
    entry.stamp_valid =
        file.stamp_valid && os.file_stamp(file.source.full_path, after) && after == file.stamp;
    progress.read.fetch_add(1);
  }

  // Compared whole, so that a file read again to the same facts (one whose
  // stamp cannot be taken, say) does not count as a change.
  changed = next.size() != previous.size();
  for (std::size_t i = 0; !changed && i < next.size(); ++i) {
    const LibraryEntry& a = next[i];
    const LibraryEntry& b = previous[i];
    changed = a.path != b.path || a.stamp != b.stamp || a.stamp_valid != b.stamp_valid ||
              a.sheets != b.sheets || a.info != b.info;
  }
  progress.phase = ScanPhase::done;
  return next;
}
