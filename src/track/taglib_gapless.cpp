// The exact length of an MP3 whose encoder recorded its delay and padding
// in the LAME extension of the Xing (or "Info") header of the first frame:
// the frames TagLib counts from that header, less what the decoder drops at
// both ends. FFmpeg drops the same samples when it decodes, so the info
// route's length and the decoded stream's agree.
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/xingheader.h>

#include "track/taglib_facts.h"

std::optional<std::uint64_t> lame_sample_frames(const TaggedFile& tagged) {
  if (tagged.container != Container::mpeg) return std::nullopt;
  auto* mpeg = static_cast<TagLib::MPEG::File*>(tagged.file.get());
  const auto* properties = mpeg->audioProperties();
  if (properties == nullptr || properties->xingHeader() == nullptr ||
      properties->xingHeader()->type() != TagLib::MPEG::XingHeader::Xing) {
    return std::nullopt;
  }
  const std::uint64_t frames = properties->xingHeader()->totalFrames();
  const long first = mpeg->firstFrameOffset();
  if (first < 0 || frames == 0) return std::nullopt;
  const TagLib::MPEG::Header header(mpeg, first, false);
  if (!header.isValid() || header.frameLength() <= 0 || header.samplesPerFrame() <= 0) {
    return std::nullopt;
  }
  mpeg->seek(first);
  const TagLib::ByteVector frame =
      mpeg->readBlock(static_cast<unsigned long>(header.frameLength()));
  // As TagLib finds the header: "Xing", else "Info", in the first frame.
  long at = frame.find("Xing");
  if (at < 0) at = frame.find("Info");
  if (at < 0 || frame.size() < static_cast<unsigned>(at) + 8) return std::nullopt;
  const unsigned char flags = static_cast<unsigned char>(frame[static_cast<unsigned>(at) + 7]);
  // Frames, bytes, table of contents and quality, each present by its flag.
  unsigned long lame = static_cast<unsigned long>(at) + 8;
  if (flags & 1) lame += 4;
  if (flags & 2) lame += 4;
  if (flags & 4) lame += 100;
  if (flags & 8) lame += 4;
  // The encoder's name, then at 21 bytes in: 12 bits of delay, 12 of padding.
  if (frame.size() < lame + 24) return std::nullopt;
  const TagLib::ByteVector name = frame.mid(lame, 4);
  if (name != "LAME" && name != "Lavf" && name != "Lavc") return std::nullopt;
  const auto byte = [&frame](unsigned long i) {
    return static_cast<unsigned>(static_cast<unsigned char>(frame[i]));
  };
  const std::uint64_t delay = byte(lame + 21) << 4 | byte(lame + 22) >> 4;
  const std::uint64_t padding = (byte(lame + 22) & 0x0F) << 8 | byte(lame + 23);
  const std::uint64_t samples = frames * static_cast<std::uint64_t>(header.samplesPerFrame());
  if (delay + padding >= samples) return std::nullopt;
  return samples - delay - padding;
}
