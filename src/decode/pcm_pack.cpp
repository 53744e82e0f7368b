/*
 * Packs converted samples into the stream's PCM bytes, and moves frame indexes read off a coarse
 * clock onto whole codec frames.
 */
#include "decode/pcm_pack.h"

void pack_pcm(const std::uint8_t* from, std::size_t samples, unsigned bits,
              std::vector<std::uint8_t>& to) {
  if (bits == 16) {
    to.insert(to.end(), from, from + samples * 2);
    return;
  }
  const std::size_t at = to.size();
  to.resize(at + samples * 3);
  std::uint8_t* out = to.data() + at;
  for (std::size_t i = 0; i < samples; ++i, from += 4, out += 3) {
    out[0] = from[1];
    out[1] = from[2];
    out[2] = from[3];
  }
}

std::int64_t nearest_frame_start(std::int64_t index, std::uint64_t step) {
  if (step == 0) return index;
  const auto length = static_cast<std::int64_t>(step);
  // Rounds half up: with step 1152, index 1150 gives (1150+576)/1152*1152 = 1152, and index 500
  // gives 0.
  return (index + length / 2) / length * length;
}
