#pragma once
// CUE sheets: the text a ripper writes beside a disc image (or into its
// tags) to say where each track of the disc starts. Parsed by hand, small
// and fuzzed: a sheet comes from anywhere, and no library of a fitting
// licence reads them. Plain text in (already UTF-8), plain records out; the
// disk is never touched here.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "text/strings.h"

// One CD frame is 1/75 s: an index "mm:ss:ff" is (mm*60+ss)*75+ff frames.
inline constexpr std::uint32_t kCdFramesPerSecond = 75;

// The largest sheet read; a real one is a few kilobytes.
inline constexpr std::size_t kMaxCueSheetBytes = 256 * 1024;

struct CueFile {
  Utf8String name;  // as the FILE line gives it, separators untouched
  Utf8String type;  // WAVE, BINARY, MP3, ... (upper case)
};

struct CueTrack {
  int number = 0;           // 1..99
  std::size_t file = 0;     // the FILE its INDEX 01 lies in (index into CueSheet::files)
  std::uint64_t start = 0;  // INDEX 01, in CD frames from the start of that file
  Utf8String title;
  Utf8String performer;
  Utf8String songwriter;
  std::map<Utf8String, Utf8String> remarks;  // REM NAME value, NAME in upper case
};

struct CueSheet {
  Utf8String title;      // the disc's
  Utf8String performer;  // the disc's
  Utf8String songwriter;
  std::map<Utf8String, Utf8String> remarks;  // DATE, GENRE, DISCNUMBER, REPLAYGAIN_ALBUM_GAIN, ...
  std::vector<CueFile> files;
  // In the sheet's order, which is the order of play; only tracks that have
  // an INDEX 01 and a file.
  std::vector<CueTrack> tracks;
};

// Reads `text`. False for a sheet that cannot be used: longer than
// kMaxCueSheetBytes, without a FILE or a track with an INDEX 01, with a
// track number repeated or out of 1..99, or with a track that starts before
// the one before it in the same file. Lines end at CR, LF or CR LF;
// keywords are matched without regard to case; unknown lines are passed by.
bool parse_cue_sheet(std::string_view text, CueSheet& sheet);

// Where one track lies in its file, in sample frames: [first, end).
struct CueSpan {
  std::size_t track = 0;  // index into CueSheet::tracks
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// The tracks of `file` whose start lies inside a file of `total_frames`
// sample frames at `sample_rate`: each from its INDEX 01 to the next
// track's INDEX 01 in the same file (a pregap stays with the track before
// it), the last to the end of the file; the first track of a later FILE of
// the sheet starts at its file's start, taking the gap there. Exact: CD
// frames become sample frames by multiplying by sample_rate and dividing by
// 75, with no rounding on the way (44,100 Hz gives 588 a frame). Tracks that
// start at or past the end are left out; none is ever empty.
std::vector<CueSpan> cue_spans(const CueSheet& sheet, std::size_t file, std::uint64_t total_frames,
                               std::uint32_t sample_rate);
