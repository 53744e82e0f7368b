/*
 * Checks two decoding helpers against case tables: pack_pcm, which appends packed samples to a
 * buffer, and nearest_frame_start, which rounds an index to a frame boundary.
 */
#include "decode/pcm_pack.h"

#include <gtest/gtest.h>

namespace {

TEST(PcmPack, SixteenBitsAsTheyAreTwentyFourAsTheTopThreeBytes) {
  const struct {
    // In the 24-bit case each sample takes four bytes, and the lowest is dropped: 0x00 0x56 0x34
    // 0x12 packs to 0x56 0x34 0x12.
    std::vector<std::uint8_t> from;
    std::size_t samples;
    unsigned bits;
    std::vector<std::uint8_t> packed;
  } cases[] = {
      {{0x34, 0x12, 0xcd, 0xab}, 2, 16, {0x34, 0x12, 0xcd, 0xab}},
      {{0x00, 0x56, 0x34, 0x12, 0xff, 0x01, 0x00, 0x80}, 2, 24, {0x56, 0x34, 0x12, 0x01, 0x00, 0x80}},
      {{0x01, 0x02, 0x03, 0x04}, 0, 24, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> to = {0xee};  // what was pending stays first
    pack_pcm(c.from.data(), c.samples, c.bits, to);
    std::vector<std::uint8_t> expected = {0xee};
    expected.insert(expected.end(), c.packed.begin(), c.packed.end());
    EXPECT_EQ(to, expected) << c.bits << " bits, " << c.samples << " samples";
  }
}

// Halfway rounds up (1024 by 2048 gives 2048, 1023 gives 0). A step of zero returns the index
// unchanged, and a negative index gives 0.
TEST(PcmPack, ACoarseClockLandsOnTheNearestFrameStart) {
  const struct {
    std::int64_t index;
    std::uint64_t step;
    std::int64_t start;
  } cases[] = {
      {0, 2048, 0},        {1023, 2048, 0},    {1024, 2048, 2048}, {4100, 2048, 4096},
      {6100, 2048, 6144},  {44, 0, 44},        {-10, 2048, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearest_frame_start(c.index, c.step), c.start) << c.index << " by " << c.step;
  }
}

}  // namespace
