#pragma once
// The library index: one record per audio file of the music directory, with
// the stamp it had when it was read and its facts as a compact JSON object,
// and the file in the base directory that keeps it across restarts.
#include <vector>

#include "service/platform.h"
#include "text/json_check.h"
#include "text/strings.h"

struct LibraryEntry {
  Utf8String path;  // relative to the music directory, "/" between components
  FileStamp stamp;  // the file's when it was read
  // False when the stamp could not be taken or moved while the file was
  // read: the file is read again on the next refresh whatever it looks like.
  bool stamp_valid = false;
  // The file's facts as a JSON object ("{}" when it could not be read); for a
  // disc image a sheet cuts into tracks, an array of the tracks' objects,
  // each with its own "path".
  Utf8String info;
  // A fingerprint of the disc-image sheets of the file's folder (their names
  // and stamps, and the folder's names they are matched against); 0 for a
  // folder without any. A change there means the file is read again.
  std::uint64_t sheets = 0;
};

using LibraryEntries = std::vector<LibraryEntry>;

// `info` is what an entry may hold: a JSON object, or a non-empty JSON
// array that starts with one.
bool is_library_info(const Utf8String& info);

// "TessavinServer-library.dat" in the base directory: beside the service's
// other files, never among the documents.
WideString library_index_path();

// The index file's bytes: a header naming the format and the service
// version that read the files, the records, and a checksum of all of it.
Utf8String encode_library_index(const LibraryEntries& entries);

// The records of bytes made by encode_library_index of this same service
// version. Anything else (another format or version, a cut or altered file,
// a record that could not have been written) gives false and no entries.
bool decode_library_index(const Utf8String& bytes, LibraryEntries& entries);

// Reads and decodes the index file; false, with no entries, when it is
// missing, unreadable, larger than any index could be, or not an index.
bool load_library_index(const WideString& file, LibraryEntries& entries);

// Replaces the index file as a whole (through the atomic writer).
bool save_library_index(const WideString& file, const LibraryEntries& entries);

// Appends one file's tracks: its JSON object, "path" first, then the facts;
// or, for a disc image, its tracks' objects, separated by commas. False,
// with nothing appended, for an image without tracks.
bool append_library_track(const LibraryEntry& entry, Utf8String& out);
