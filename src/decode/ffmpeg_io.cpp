// The bridge between FFmpeg's I/O and the platform seam: FFmpeg never opens
// a file itself, so the path checks, confinement and listed kinds of the
// routes hold for what it reads. Offsets stay 64-bit throughout; a seek that
// would leave the range of an offset is refused.
#include "decode/ffmpeg_state.h"

#include "service/platform.h"

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* state = static_cast<DecoderState*>(opaque);
  const long got = platform().read_file(state->file, reinterpret_cast<char*>(buffer),
                                        static_cast<std::size_t>(size));
  if (got < 0) {
    state->read_failed = true;
    return AVERROR(EIO);
  }
  if (got == 0) return AVERROR_EOF;
  state->file_position += static_cast<std::uint64_t>(got);
  return static_cast<int>(got);
}

std::int64_t seek_packet(void* opaque, std::int64_t offset, int whence) {
  auto* state = static_cast<DecoderState*>(opaque);
  std::uint64_t size = 0;
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    return platform().file_size(state->file, size) ? static_cast<std::int64_t>(size) : -1;
  }
  std::int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<std::int64_t>(state->file_position);
  } else if (whence == SEEK_END) {
    if (!platform().file_size(state->file, size)) return -1;
    base = static_cast<std::int64_t>(size);
  } else if (whence != SEEK_SET) {
    return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  const auto to = static_cast<std::uint64_t>(base + offset);
  if (!platform().seek_file(state->file, to)) {
    state->read_failed = true;
    return AVERROR(EIO);
  }
  state->file_position = to;
  return static_cast<std::int64_t>(to);
}

void close_state(DecoderState* state) {
  swr_free(&state->swr);
  av_channel_layout_uninit(&state->swr_layout);
  av_frame_free(&state->frame);
  av_packet_free(&state->packet);
  avcodec_free_context(&state->codec);
  avformat_close_input(&state->format);
  if (state->io != nullptr) {
    av_freep(&state->io->buffer);
    avio_context_free(&state->io);
  }
  delete state;
}

