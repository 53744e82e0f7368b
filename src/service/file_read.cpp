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
