/*
 * Collects what an index lists, for tests. Inside one read_begin/read_end span it takes the
 * counts, each track object's text and, when the window has an `after`, the removed paths. Each
 * object's path is then cut from its text.
 */
#pragma once
// What an index lists, read back through the database seam.
#include <string>
#include <vector>

#include "library/library_db.h"

struct LibraryView {
  IndexCounts counts;
  std::vector<std::string> objects;  // in tree order
  std::vector<std::string> paths;    // each object's "path"
  std::vector<Utf8String> removed;   // after `after`
};

inline LibraryView view_library(LibraryDb* db, const TrackWindow& window = {}) {
  LibraryView view;
  const LibraryDbOps& ops = library_db_ops();
  if (!ops.read_begin(db, view.counts)) return view;
  ops.tracks(
      db, window,
      [](void* context, const char* data, std::size_t length) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(data, length);
        return true;
      },
      &view.objects);
  if (window.after) ops.removed(db, window.after, view.removed);
  ops.read_end(db);
  for (const std::string& object : view.objects) {
    // 8 is the length of the key text with its opening quote, so for {"path":"A/1.flac"} the value
    // starts right at A and ends at the next quote.
    const std::size_t start = object.find("\"path\":\"") + 8;
    view.paths.push_back(object.substr(start, object.find('"', start) - start));
  }
  return view;
}
