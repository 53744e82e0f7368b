#pragma once
// Cover thumbnails: a cover image scaled to fit a square with its aspect
// kept, as JPEG. The seam between them and the library that decodes,
// scales and encodes images (the FFmpeg adapter, ffmpeg_thumbnail.cpp);
// tests install a fake to script a failure.
#include <cstdint>
#include <string>

// The sizes a page may ask for, in pixels of the square's side.
inline constexpr int kThumbnailSmallest = 32;
inline constexpr int kThumbnailLargest = 1024;
// An image whose header claims more pixels than this (4000 x 4000) is
// refused before its pixels are decoded: a crafted header is a cheap way to
// ask for gigabytes. Real covers, scans included, stay below it.
inline constexpr std::int64_t kThumbnailPixelCap = 16000000;

struct ThumbnailOps {
  // `image` (JPEG, PNG, WebP, BMP or GIF: its first frame) scaled to fit
  // `box` x `box`, never up, as JPEG into `jpeg`. False when it is not an
  // image of those kinds, is corrupt or cut short, or its header gives more
  // than `max_pixels` pixels (refused before any pixel is decoded).
  bool (*scale)(const std::string& image, int box, std::int64_t max_pixels, std::string& jpeg);
};

// The scaler in force: FFmpeg's unless a test installed another.
const ThumbnailOps& thumbnail_ops();
// FFmpeg's own table, defined by the adapter.
const ThumbnailOps& ffmpeg_thumbnail_ops();
// Installs `ops` (or FFmpeg's table again for nullptr). Tests only.
void set_thumbnail_ops(const ThumbnailOps* ops);

// The size of an image of `width` x `height` scaled to fit `box` x `box`
// with its aspect kept, never larger than it is: each side at least 1.
void fit_within(int width, int height, int box, int& out_width, int& out_height);

// Makes a thumbnail through the scaler in force, a few at a time: a page
// that asks for two hundred covers at once queues them rather than holding
// two hundred decoded images in memory.
// Images above kThumbnailPixelCap are refused.
bool make_thumbnail(const std::string& image, int box, std::string& jpeg);
