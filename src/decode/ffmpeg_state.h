#pragma once
// Inside the FFmpeg adapter only: the state of one decode and the bridge
// that lets FFmpeg read through the platform seam. FFmpeg's headers are
// included by the adapter's files alone (see CMakeLists.txt).
#include <cstdint>
#include <vector>

#include "decode/decoder.h"
#include "decode/ffmpeg_setup.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

inline constexpr int kIoBufferBytes = 32768;
inline constexpr char kFormats[] = "mp3,flac,wav,mov,mp4,m4a,aac,ogg,asf,ape";
inline constexpr char kCodecs[] =
    "mp3float,mp3,flac,pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,aac,alac,"
    "vorbis,opus,wmav1,wmav2,wmapro,wmalossless,ape";
inline constexpr std::uint32_t kMostChannels = 8;
// Seeks that land past their target back off this far once more, and after
// so many tries the decode starts from the beginning.
inline constexpr int kSeekTries = 4;

struct DecoderState {
  FileHandle file = kNoFile;
  std::uint64_t file_position = 0;
  bool read_failed = false;

  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  AVRational time_base{1, 1};
  bool coarse_clock = false;     // a timestamp step is longer than one sample
  std::uint64_t frame_step = 0;  // samples in the first decoded frame
  DecodedTrack track;
  std::uint64_t preroll = 0;  // frames decoded ahead of a seek target
  // WMA Lossless carries frames across ASF packets, whose timestamps are
  // milliseconds: after a demuxer seek its output cannot be placed exactly,
  // so it seeks by decoding from the start instead.
  bool seeks_by_decoding = false;

  // The format and layout swr was set up for.
  int swr_format = -1;
  int swr_rate = 0;
  AVChannelLayout swr_layout{};

  std::int64_t origin = AV_NOPTS_VALUE;  // timestamp of the first frame of the audio
  bool placing = true;                   // the next decoded frame fixes `position`
  std::uint64_t position = 0;            // frame index of pending[pending_at]
  std::uint64_t target = 0;              // frames before this are dropped
  std::vector<std::uint8_t> pending;     // converted PCM not handed out yet
  std::size_t pending_at = 0;
  bool input_ended = false;  // the demuxer ran out; the decoder is draining
  bool ended = false;
};

// Frees everything the state holds, then the state.
void close_state(DecoderState* state);

// The custom I/O context's callbacks: reads and seeks of state->file through
// the platform seam, with the failures recorded in the state.
int read_packet(void* opaque, std::uint8_t* buffer, int size);
std::int64_t seek_packet(void* opaque, std::int64_t offset, int whence);
