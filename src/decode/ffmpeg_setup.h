#pragma once
// Inside the FFmpeg adapters only (decoding, and the thumbnails'): the
// settings of the libraries that the whole process shares.
#include <cstddef>

// No single allocation of the libraries may exceed this: a crafted header
// that claims a frame of gigabytes is refused instead of backed by memory.
// Real frames, sample tables, seek indexes and covers stay far below.
inline constexpr std::size_t kLargestAllocation = 64u << 20;

// Quiets the libraries' log and caps their allocations. Made once, by the
// first caller; every adapter calls it before it uses the libraries.
void set_up_ffmpeg();
