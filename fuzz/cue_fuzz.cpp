// CUE sheets of any bytes. Input: four bytes of sample rate and eight of
// file length in sample frames (little-endian), then the sheet's text.
#include "check.h"
#include "sheet/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  std::uint32_t rate = 0;
  for (int i = 3; i >= 0; --i) rate = rate << 8 | data[i];
  std::uint64_t total = 0;
  for (int i = 11; i >= 4; --i) total = total << 8 | data[i];
  const std::string_view text(reinterpret_cast<const char*>(data) + 12, size - 12);

  CueSheet sheet;
  if (!parse_cue_sheet(text, sheet)) return 0;
  FUZZ_CHECK(!sheet.tracks.empty() && !sheet.files.empty());
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& track = sheet.tracks[i];
    FUZZ_CHECK(track.number >= 1 && track.number <= 99);
    FUZZ_CHECK(track.file < sheet.files.size());
    if (i > 0 && sheet.tracks[i - 1].file == track.file) {
      FUZZ_CHECK(sheet.tracks[i - 1].start < track.start);
    }
  }
  // Real rates, and any.
  for (const std::uint32_t r : {rate, 44100u, 48000u, 8000u}) {
    for (std::size_t file = 0; file < sheet.files.size(); ++file) {
      const auto spans = cue_spans(sheet, file, total, r);
      std::uint64_t after = 0;
      for (const CueSpan& span : spans) {
        // Never empty, never past the file, never overlapping, in order.
        FUZZ_CHECK(span.first < span.end && span.end <= total);
        FUZZ_CHECK(span.first >= after);
        FUZZ_CHECK(sheet.tracks[span.track].file == file);
        after = span.end;
      }
    }
  }
  return 0;
}
