#pragma once
// The one loop that reads a file through the platform seam until it has what
// it asked for or the file ends.
#include <cstddef>
#include <string>

#include "service/platform.h"

// Reads from the file's position into `to` until `length` bytes are there or
// the file ends; `got` says how many came. False when a read failed (`got`
// then holds what came before it).
bool read_up_to(FileHandle file, char* to, std::size_t length, std::size_t& got);

// Reads the whole of an open file of at most `limit` bytes into `bytes`.
// False (and `bytes` empty) when a read fails, or the file holds more than
// `limit` bytes by its size or by what could be read (a file that grew).
bool read_whole_file(FileHandle file, std::size_t limit, std::string& bytes);
