// The thumbnail seam over FFmpeg's libraries: the image decoders of
// libavcodec, libswscale's scaler and libavcodec's JPEG encoder. An image
// is one packet, decoded whole from memory; no demuxer or file is involved.
// FFmpeg's types stay in this file.
#include <cstring>

#include "decode/ffmpeg_setup.h"
#include "track/cover.h"
#include "track/thumbnail.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {

// Maps the signature's MIME type to a decoder id. AV_CODEC_ID_NONE leads avcodec_find_decoder to
// return null, which decode treats as failure.
AVCodecID codec_of(const std::string& image) {
  const char* type = image_type_of(image);
  if (type == nullptr) return AV_CODEC_ID_NONE;
  if (std::strcmp(type, "image/jpeg") == 0) return AV_CODEC_ID_MJPEG;
  if (std::strcmp(type, "image/png") == 0) return AV_CODEC_ID_PNG;
  if (std::strcmp(type, "image/webp") == 0) return AV_CODEC_ID_WEBP;
  if (std::strcmp(type, "image/bmp") == 0) return AV_CODEC_ID_BMP;
  if (std::strcmp(type, "image/gif") == 0) return AV_CODEC_ID_GIF;
  return AV_CODEC_ID_NONE;
}

// What one thumbnail holds of the libraries, freed whatever happens.
struct Work {
  AVCodecContext* decoder = nullptr;
  AVCodecContext* encoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  AVFrame* scaled = nullptr;
  SwsContext* scaler = nullptr;
  // Each free call accepts a null pointer, so a Work abandoned after any stage releases only what
  // that stage had allocated.
  ~Work() {
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&scaled);
    sws_freeContext(scaler);
  }
};

// Decodes the image as one packet. It sends the packet, then a null packet to mark the end of the
// stream so a decoder that holds frames back releases them, then receives one frame.
bool decode(Work& w, const std::string& image, std::int64_t max_pixels) {
  const AVCodec* codec = avcodec_find_decoder(codec_of(image));
  w.decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  w.packet = av_packet_alloc();
  w.decoded = av_frame_alloc();
  if (w.decoder == nullptr || w.packet == nullptr || w.decoded == nullptr) return false;
  // The decoders check every size a header gives against this before they
  // allocate for it.
  w.decoder->max_pixels = max_pixels;
  w.decoder->thread_count = 1;
  if (avcodec_open2(w.decoder, codec, nullptr) < 0) return false;
  // av_new_packet adds AV_INPUT_BUFFER_PADDING_SIZE bytes after the data, so the image size must
  // leave room for that padding within an int.
  if (image.size() > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE ||
      av_new_packet(w.packet, static_cast<int>(image.size())) < 0) {
    return false;
  }
  std::memcpy(w.packet->data, image.data(), image.size());
  int rc = avcodec_send_packet(w.decoder, w.packet);
  if (rc >= 0) avcodec_send_packet(w.decoder, nullptr);
  if (rc >= 0) rc = avcodec_receive_frame(w.decoder, w.decoded);
  // A frame of zero width or height counts as failure, so scale never receives an empty image.
  return rc >= 0 && w.decoded->width > 0 && w.decoded->height > 0;
}

// fit_within chooses an output size inside the box-by-box square. The frame is converted to
// full-range YUV 4:2:0, the pixel format the MJPEG encoder is set to below.
bool scale(Work& w, int box) {
  int width = 0;
  int height = 0;
  fit_within(w.decoded->width, w.decoded->height, box, width, height);
  w.scaled = av_frame_alloc();
  if (w.scaled == nullptr) return false;
  w.scaled->format = AV_PIX_FMT_YUVJ420P;
  w.scaled->width = width;
  w.scaled->height = height;
  // An alignment of 0 lets FFmpeg choose the buffer alignment itself.
  if (av_frame_get_buffer(w.scaled, 0) < 0) return false;
  w.scaler = sws_getContext(w.decoded->width, w.decoded->height,
                            static_cast<AVPixelFormat>(w.decoded->format), width, height,
                            AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (w.scaler == nullptr) return false;
  // sws_scale returns the number of output rows it wrote, so 0 or less is failure.
  return sws_scale(w.scaler, w.decoded->data, w.decoded->linesize, 0, w.decoded->height,
                   w.scaled->data, w.scaled->linesize) > 0;
}

bool encode(Work& w, std::string& jpeg) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  w.encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (w.encoder == nullptr) return false;
  w.encoder->width = w.scaled->width;
  w.encoder->height = w.scaled->height;
  w.encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
  // The encoder will not open without a time base, even though a single image has no timing.
  w.encoder->time_base = AVRational{1, 25};
  // A fixed quality, about what image editors call 85-90.
  w.encoder->flags |= AV_CODEC_FLAG_QSCALE;
  // With AV_CODEC_FLAG_QSCALE, the quantiser comes from a quality value in lambda units rather
  // than from a bitrate. The value is also set on the frame, since the encoder reads it per frame.
  w.encoder->global_quality = FF_QP2LAMBDA * 3;
  w.scaled->quality = w.encoder->global_quality;
  w.scaled->pict_type = AV_PICTURE_TYPE_I;
  if (avcodec_open2(w.encoder, codec, nullptr) < 0) return false;
  if (avcodec_send_frame(w.encoder, w.scaled) < 0) return false;
  avcodec_send_frame(w.encoder, nullptr);
  // The packet still holds the source image, so it is unreferenced before it is reused for the
  // encoder's output.
  av_packet_unref(w.packet);
  if (avcodec_receive_packet(w.encoder, w.packet) < 0) return false;
  jpeg.assign(reinterpret_cast<const char*>(w.packet->data),
              static_cast<std::size_t>(w.packet->size));
  return true;
}

// The output is cleared first so that a failure leaves it empty. && stops at the first stage that
// fails, and Work's destructor frees whatever was allocated.
bool ffmpeg_scale(const std::string& image, int box, std::int64_t max_pixels, std::string& jpeg) {
  set_up_ffmpeg();
  jpeg.clear();
  Work w;
  return decode(w, image, max_pixels) && scale(w, box) && encode(w, jpeg);
}

constexpr ThumbnailOps kFfmpegOps = {ffmpeg_scale};

}  // namespace

// A table whose only operation is ffmpeg_scale.
const ThumbnailOps& ffmpeg_thumbnail_ops() { return kFfmpegOps; }
