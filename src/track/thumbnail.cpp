#include "track/thumbnail.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "service/platform.h"

namespace {

const ThumbnailOps* g_installed = nullptr;

// Thumbnails made at once; the rest wait their turn.
constexpr int kAtOnce = 2;
std::mutex g_turn_lock;
std::condition_variable g_turn_free;
int g_making = 0;

}  // namespace

const ThumbnailOps& thumbnail_ops() { return g_installed ? *g_installed : ffmpeg_thumbnail_ops(); }

void set_thumbnail_ops(const ThumbnailOps* ops) { g_installed = ops; }

void fit_within(int width, int height, int box, int& out_width, int& out_height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  box = std::max(box, 1);
  if (width <= box && height <= box) {
    out_width = width;
    out_height = height;
    return;
  }
  // The longer side becomes the box's; the other keeps the aspect, rounded.
  if (width >= height) {
    out_width = box;
    out_height = static_cast<int>((std::int64_t{height} * box + width / 2) / width);
  } else {
    out_height = box;
    out_width = static_cast<int>((std::int64_t{width} * box + height / 2) / height);
  }
  out_width = std::max(out_width, 1);
  out_height = std::max(out_height, 1);
}

bool make_thumbnail(const std::string& image, int box, std::string& jpeg) {
  {
    std::unique_lock<std::mutex> guard(g_turn_lock);
    g_turn_free.wait(guard, [] { return g_making < kAtOnce; });
    ++g_making;
  }
  const bool made = thumbnail_ops().scale(image, box, kThumbnailPixelCap, jpeg);
  // A decoded cover is megabytes the heap would otherwise keep, in the
  // arena of each connection's thread that ever made one: a page asking for
  // many covers would hold one image's worth per thread.
  platform().release_free_memory();
  {
    std::lock_guard<std::mutex> guard(g_turn_lock);
    --g_making;
  }
  g_turn_free.notify_one();
  return made;
}
