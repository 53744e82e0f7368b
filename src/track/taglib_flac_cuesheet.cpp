// A FLAC file's CUESHEET metadata block (what `flac --cuesheet` and
// `metaflac --import-cuesheet-from` store), which TagLib does not read, as
// the text of a CUE sheet: the tracks and their INDEX 01, no titles. Only a
// CD-DA block is taken: its offsets are whole CD frames of 588 samples, so
// the sheet states them exactly. The block comes from anywhere: every length
// is checked against what was read, and a block that does not add up gives
// nothing.
#include <taglib/flacfile.h>

#include <cstdio>

#include "track/taglib_facts.h"

namespace {

constexpr unsigned kCueSheetBlock = 5;
constexpr unsigned kMaxBlocks = 256;  // far more than any encoder writes
constexpr unsigned kMaxCueSheetBlock =
    65536;  // 99 tracks of 99 indexes take 121 KB; real ones a few
constexpr unsigned kSamplesPerCdFrame = 588;  // at 44.1 kHz, the only rate of CD-DA

std::uint64_t big_endian(const TagLib::ByteVector& data, unsigned at, unsigned bytes) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i)
    value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

Utf8String cd_time(std::uint64_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(frames / 75 / 60),
                static_cast<unsigned long long>(frames / 75 % 60),
                static_cast<unsigned long long>(frames % 75));
  return text;
}

// The block's bytes, or empty when there is none.
TagLib::ByteVector cuesheet_block(TagLib::File& file) {
  // An ID3v2 tag may come before the stream marker.
  file.seek(0);
  TagLib::ByteVector head = file.readBlock(10);
  long at = 0;
  if (head.size() == 10 && head.startsWith("ID3")) {
    at = 10 + static_cast<long>((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 |
                                (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
    if (head[5] & 0x10) at += 10;  // a footer
  }
  file.seek(at);
  if (file.readBlock(4) != "fLaC") return {};
  at += 4;
  for (unsigned i = 0; i < kMaxBlocks; ++i) {
    file.seek(at);
    const TagLib::ByteVector header = file.readBlock(4);
    if (header.size() != 4) return {};
    const unsigned type = static_cast<unsigned char>(header[0]) & 0x7F;
    const auto length = static_cast<unsigned>(big_endian(header, 1, 3));
    if (type == kCueSheetBlock) {
      if (length > kMaxCueSheetBlock) return {};
      const TagLib::ByteVector block = file.readBlock(length);
      return block.size() == length ? block : TagLib::ByteVector();
    }
    if (static_cast<unsigned char>(header[0]) & 0x80) return {};  // the last block
    at += 4 + static_cast<long>(length);
  }
  return {};
}

}  // namespace

Utf8String flac_cuesheet_text(const TaggedFile& tagged) {
  if (tagged.container != Container::flac) return "";
  const TagLib::ByteVector block = cuesheet_block(*tagged.file);
  // Catalog (128), lead-in (8), flags (1), reserved (258), track count (1).
  if (block.size() < 396 || !(static_cast<unsigned char>(block[136]) & 0x80)) return "";
  const unsigned tracks = static_cast<unsigned char>(block[395]);
  // The name is never looked at: a sheet from the file itself cuts that file.
  Utf8String text = "FILE \"CUESHEET\" WAVE\n";
  unsigned at = 396;
  bool any = false;
  for (unsigned t = 0; t < tracks; ++t) {
    // Offset (8), number (1), ISRC (12), flags (1), reserved (13), indexes (1).
    if (block.size() < at + 36) return "";
    const std::uint64_t offset = big_endian(block, at, 8);
    const unsigned number = static_cast<unsigned char>(block[at + 8]);
    const unsigned indexes = static_cast<unsigned char>(block[at + 35]);
    at += 36;
    if (block.size() < at + 12 * indexes) return "";
    for (unsigned i = 0; i < indexes; ++i, at += 12) {
      const std::uint64_t index_offset = big_endian(block, at, 8);
      const unsigned index_number = static_cast<unsigned char>(block[at + 8]);
      // The lead-out (170) has no index; a track's INDEX 01 is all a span needs.
      if (index_number != 1 || number < 1 || number > 99) continue;
      const std::uint64_t start = offset + index_offset;
      if (start < offset || start % kSamplesPerCdFrame != 0) return "";
      char line[64];
      std::snprintf(line, sizeof line, "TRACK %02u AUDIO\nINDEX 01 ", number);
      text += line + cd_time(start / kSamplesPerCdFrame) + "\n";
      any = true;
    }
  }
  return any ? text : "";
}
