#pragma once
// The one loop that reads a file through the platform seam until it has what
// it asked for or the file ends.
#include <cstddef>

#include "service/platform.h"

// Reads from the file's position into `to` until `length` bytes are there or
// the file ends; `got` says how many came. False when a read failed (`got`
// then holds what came before it).
bool read_up_to(FileHandle file, char* to, std::size_t length, std::size_t& got);
