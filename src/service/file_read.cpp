#include "service/file_read.h"

bool read_up_to(FileHandle file, char* to, std::size_t length, std::size_t& got) {
  got = 0;
  while (got < length) {
    const long n = platform().read_file(file, to + got, length - got);
    if (n < 0) return false;
    if (n == 0) break;  // the end, or the file shrank meanwhile
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_whole_file(FileHandle file, std::size_t limit, std::string& bytes) {
  bytes.clear();
  std::uint64_t size = 0;
  if (!platform().file_size(file, size) || size > limit) return false;
  // One more byte than the size: a file that grew meanwhile shows as too big.
  bytes.assign(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  const bool ok = read_up_to(file, bytes.data(), bytes.size(), got) && got <= limit;
  bytes.resize(ok ? got : 0);
  return ok;
}
