#pragma once
#include <cstddef>

#include "service/platform.h"
#include "text/strings.h"

// Replaces the file at `file_path` with `bytes` through a temporary file
// beside it and a replacing move; the moves of every atomic write of the
// process are serialised, and a move that fails is retried for about half a
// second. True when the target now holds exactly `bytes`; otherwise the
// target keeps its old content and no temporary file is left behind.
bool write_file_atomic(const WideString& file_path, const Utf8String& bytes);

// The same in steps, for content that arrives in pieces: begin, append each
// piece, then commit (or abandon). Until the commit the target is untouched;
// a failed step leaves it as it was, and commit and abandon both leave no
// temporary file behind.
struct AtomicWrite {
  WideString target;
  WideString temp;
  FileHandle file = kNoFile;
};
bool begin_atomic_write(const WideString& file_path, AtomicWrite& write);
bool append_atomic_write(AtomicWrite& write, const char* data, std::size_t length);
// True when the target now holds everything appended.
bool commit_atomic_write(AtomicWrite& write);
void abandon_atomic_write(AtomicWrite& write);
