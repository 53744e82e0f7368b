#pragma once
// The pure arithmetic of the decoded stream, apart from any decoder: how
// converted samples are packed into the stream's PCM, and where a frame
// lands when the container's clock is coarser than a sample.
#include <cstddef>
#include <cstdint>
#include <vector>

// Appends `samples` samples to `to`: 16-bit samples (2 bytes each, `bits`
// 16) as they are, 32-bit ones (4 bytes each, `bits` 24) as their top three
// bytes, little-endian, which is what a 24-bit stream carries.
void pack_pcm(const std::uint8_t* from, std::size_t samples, unsigned bits,
              std::vector<std::uint8_t>& to);

// A frame index read off a clock coarser than a sample (milliseconds in
// ASF), put on the nearest whole multiple of the codec's frame length
// `step`: frames start there, whatever the clock could say. Unchanged for a
// step of 0.
std::int64_t nearest_frame_start(std::int64_t index, std::uint64_t step);
