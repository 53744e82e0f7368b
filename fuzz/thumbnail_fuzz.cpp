// Cover thumbnails of any bytes, through the FFmpeg adapter's image
// decoders, scaler and JPEG encoder. Input: one byte choosing the box (32
// to 1052, past the largest on purpose), then the image's bytes.
#include "check.h"
#include "track/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int box = kThumbnailSmallest + data[0] * 4;
  const std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string jpeg;
  if (!ffmpeg_thumbnail_ops().scale(image, box, kThumbnailPixelCap, jpeg)) return 0;
  FUZZ_CHECK(jpeg.size() > 4);
  FUZZ_CHECK(jpeg.compare(0, 3, "\xFF\xD8\xFF") == 0);
  return 0;
}
