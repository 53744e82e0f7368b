#pragma once
// Named JSON documents, one file each in the data directory: the name plus
// ".json". The store keeps bytes; it never looks inside a document.
#include <cstdint>

#include "service/atomic_write.h"
#include "text/strings.h"

// 1 to 64 bytes, each an ASCII letter or digit, "_" or "-".
bool is_valid_document_name(const Utf8String& name);
// The file of a valid document name.
WideString document_path(const Utf8String& name);
// The JSON array of the data directory's "*.json" file names, in the order
// the file system lists them; "[]" when it cannot be listed.
Utf8String list_documents();
// The whole file, less a leading UTF-8 byte order mark; false when it cannot
// be opened or read.
bool read_whole_file(const WideString& path, Utf8String& out);

// How much the documents may take together: any page may write them, so
// neither their total size nor their number is left to the page.
struct DocumentBounds {
  std::uint64_t max_bytes = std::uint64_t{1} << 30;  // 1 GiB
  std::uint64_t max_count = 10000;
};
// The bounds in force: the defaults unless a test installed others.
const DocumentBounds& document_bounds();
// Installs `bounds` (or the defaults again for nullptr). Tests only.
void set_document_bounds(const DocumentBounds* bounds);

// Room for one write of `length` bytes to the document at `path`, held from
// before its first byte until the write is done, so that writes running at
// once cannot pass the bounds together. Release it exactly once.
struct DocumentRoom {
  std::uint64_t bytes = 0;
  bool new_name = false;
};
// False when the documents on disk, the rooms held by other writes and this
// write together would pass the bounds (the document's old content counted
// as gone).
bool reserve_document_room(const WideString& path, std::uint64_t length, DocumentRoom& room);
void release_document_room(const DocumentRoom& room);
// Commits `write` (see commit_atomic_write) and releases its room at once.
bool commit_document(AtomicWrite& write, const DocumentRoom& room);
