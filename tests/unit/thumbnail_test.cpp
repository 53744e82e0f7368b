// Thumbnails through the FFmpeg adapter over images made by Debian's ffmpeg
// (fixtures/make-images): every kind and shape scaled to fit its box, and
// corrupt and oversized images refused; then the disk cache's bound.
#include "track/thumbnail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "temp_dir.h"
#include "track/thumbnail_cache.h"

namespace {

std::string image(const std::string& name) {
  std::ifstream in(std::string(TESSAVIN_IMAGE_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The width and height a JPEG's frame header gives; 0 x 0 when there is none.
void jpeg_size(const std::string& jpeg, int& width, int& height) {
  width = height = 0;
  std::size_t at = 2;
  while (at + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    if (marker >= 0xC0 && marker <= 0xC3) {
      height = byte(at + 5) << 8 | byte(at + 6);
      width = byte(at + 7) << 8 | byte(at + 8);
      return;
    }
    at += 2 + (byte(at + 2) << 8 | byte(at + 3));
  }
}

TEST(Thumbnail, FitsTheBoxKeepingTheAspect) {
  struct Case {
    int width, height, box, out_width, out_height;
  };
  const Case cases[] = {
      {1500, 1500, 300, 300, 300},
      {300, 100, 64, 64, 21},
      {100, 300, 64, 21, 64},
      {64, 48, 300, 64, 48},
      {5000, 1, 32, 32, 1},
      {1, 5000, 32, 1, 32},
      {0, 0, 32, 1, 1},
      {1023, 1024, 1024, 1023, 1024},
  };
  for (const Case& c : cases) {
    int w = 0;
    int h = 0;
    fit_within(c.width, c.height, c.box, w, h);
    EXPECT_EQ(w, c.out_width) << c.width << "x" << c.height << " in " << c.box;
    EXPECT_EQ(h, c.out_height) << c.width << "x" << c.height << " in " << c.box;
  }
}

TEST(Thumbnail, EveryKindOfCoverScalesToAJpegOfItsShape) {
  struct Case {
    const char* file;
    int box, width, height;
  };
  const Case cases[] = {
      {"square.jpg", 300, 300, 300}, {"square.jpg", 32, 32, 32},       {"wide.png", 64, 64, 21},
      {"tall.webp", 64, 21, 64},     {"small.bmp", 300, 64, 48},       {"moving.gif", 100, 100, 75},
      {"alpha.png", 50, 50, 50},     {"square.jpg", 1024, 1024, 1024},
  };
  for (const Case& c : cases) {
    std::string jpeg;
    ASSERT_TRUE(ffmpeg_thumbnail_ops().scale(image(c.file), c.box, kThumbnailPixelCap, jpeg))
        << c.file;
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF") << c.file;
    int width = 0;
    int height = 0;
    jpeg_size(jpeg, width, height);
    EXPECT_EQ(width, c.width) << c.file << " in " << c.box;
    EXPECT_EQ(height, c.height) << c.file << " in " << c.box;
  }
}

TEST(Thumbnail, BrokenAndOversizedImagesAreRefused) {
  const ThumbnailOps& ops = ffmpeg_thumbnail_ops();
  for (const char* file :
       {"truncated.jpg", "truncated.png", "text.jpg", "bomb.png", "bomb.jpg", "missing.jpg"}) {
    std::string jpeg = "old";
    EXPECT_FALSE(ops.scale(image(file), 300, kThumbnailPixelCap, jpeg)) << file;
  }
  // The cap is what refuses the bombs: an image made under a cap of twice
  // its size is refused under one below its size. (The decoders measure
  // rows padded for their vector code, so the line is not exact.)
  std::string jpeg;
  EXPECT_TRUE(ops.scale(image("wide.png"), 300, 2 * 300 * 100, jpeg));
  EXPECT_FALSE(ops.scale(image("wide.png"), 300, 300 * 100 - 1, jpeg));
  EXPECT_TRUE(ops.scale(image("square.jpg"), 300, 2 * 1500 * 1500, jpeg));
  EXPECT_FALSE(ops.scale(image("square.jpg"), 300, 1500 * 1500 - 1, jpeg));
}

TEST(Thumbnail, TheCacheKeepsTheMostRecentlyUsedWithinItsBound) {
  TempDir dir;
  const std::string piece(400, 'x');
  {
    ThumbnailCache cache(dir.wide("thumbs"), 1000);
    std::string found;
    EXPECT_FALSE(cache.find("a", found));
    cache.keep("a", piece);
    cache.keep("b", piece);
    ASSERT_TRUE(cache.find("a", found));  // a is now used after b
    EXPECT_EQ(found, piece);
    cache.keep("c", piece);  // over the bound: b goes
    EXPECT_TRUE(cache.find("a", found));
    EXPECT_FALSE(cache.find("b", found));
    EXPECT_TRUE(cache.find("c", found));
    EXPECT_EQ(cache.bytes(), 800u);
    cache.keep("huge", std::string(2000, 'y'));  // larger than the bound: not kept
    EXPECT_FALSE(cache.find("huge", found));
  }
  // A cache started later finds what the folder holds, and its bound.
  ThumbnailCache again(dir.wide("thumbs"), 500);
  std::string found;
  EXPECT_EQ(again.bytes(), 800u);
  again.keep("d", piece);
  EXPECT_TRUE(again.find("d", found));
  EXPECT_EQ(again.bytes(), 400u);
}

}  // namespace
