#include "sheet/cue_sheet.h"

#include <algorithm>
#include <set>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

Utf8String upper_text(std::string_view text) {
  Utf8String out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of one line: bare words end at a blank, a quoted one at its
// closing quote (or the line's end when there is none). No escapes: a
// ripper writes names as they are.
std::vector<Utf8String> words_of(std::string_view line) {
  std::vector<Utf8String> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at >= line.size()) break;
    if (line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      words.emplace_back(line.substr(at + 1, end - at - 1));
      at = end == line.size() ? end : end + 1;
    } else {
      std::size_t end = at;
      while (end < line.size() && !is_blank(line[end])) ++end;
      words.emplace_back(line.substr(at, end - at));
      at = end;
    }
  }
  return words;
}

// The text after the keyword, for REM values: "REM COMMENT ExactAudioCopy v1.0"
// keeps every word; a quoted value loses its quotes.
Utf8String rest_after(std::string_view line, std::size_t words_before) {
  std::size_t at = 0;
  for (std::size_t w = 0; w < words_before; ++w) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at < line.size() && line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      at = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      while (at < line.size() && !is_blank(line[at])) ++at;
    }
  }
  while (at < line.size() && is_blank(line[at])) ++at;
  std::string_view rest = line.substr(at);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  return Utf8String(rest);
}

// "mm:ss:ff" in CD frames; minutes may run past 99, seconds below 60 and
// frames below 75. False for anything else.
bool index_frames(std::string_view text, std::uint64_t& frames) {
  std::uint64_t parts[3] = {0, 0, 0};
  int part = 0;
  int digits = 0;
  for (const char c : text) {
    if (c == ':') {
      if (digits == 0 || ++part > 2) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // Six digits of minutes are some nineteen hundred hours.
      if (++digits > (part == 0 ? 6 : 2)) return false;
      parts[part] = parts[part] * 10 + static_cast<std::uint64_t>(c - '0');
    } else {
      return false;
    }
  }
  if (part != 2 || digits == 0 || parts[1] >= 60 || parts[2] >= kCdFramesPerSecond) return false;
  frames = (parts[0] * 60 + parts[1]) * kCdFramesPerSecond + parts[2];
  return true;
}

bool small_number(const Utf8String& text, int& number) {
  if (text.empty() || text.size() > 3) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

struct TrackBeingRead {
  CueTrack track;
  bool has_start = false;
  bool open = false;
};

}  // namespace

bool parse_cue_sheet(std::string_view text, CueSheet& sheet) {
  sheet = CueSheet{};
  if (text.size() > kMaxCueSheetBytes) return false;
  // A UTF-8 byte order mark left in front.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::set<int> numbers;
  TrackBeingRead current;
  bool have_file = false;
  bool usable = true;
  auto close_track = [&] {
    if (current.open && current.has_start) sheet.tracks.push_back(current.track);
    current = TrackBeingRead{};
  };

  std::size_t at = 0;
  while (at < text.size() && usable) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;

    const std::vector<Utf8String> words = words_of(line);
    if (words.empty()) continue;
    const Utf8String keyword = upper_text(words[0]);
    if (keyword == "FILE") {
      // A FILE line does not end the track: with gaps appended to the file
      // before, a track's INDEX 00 lies in one file and its INDEX 01 in the
      // next, under a FILE line of its own.
      if (words.size() < 2 || words[1].empty()) {
        have_file = false;
        continue;
      }
      sheet.files.push_back({words[1], words.size() > 2 ? upper_text(words[2]) : Utf8String()});
      have_file = true;
    } else if (keyword == "TRACK") {
      close_track();
      int number = 0;
      if (words.size() < 2 || !small_number(words[1], number) || number < 1 || number > 99 ||
          !numbers.insert(number).second) {
        usable = false;
        continue;
      }
      current.open = have_file;
      current.track.number = number;
    } else if (keyword == "INDEX") {
      int number = 0;
      std::uint64_t frames = 0;
      if (!current.open || !have_file || words.size() < 3 || !small_number(words[1], number) ||
          !index_frames(words[2], frames)) {
        continue;
      }
      // INDEX 01 is where the track starts; INDEX 00 (the pregap) and the
      // rest belong to the time around it.
      if (number == 1 && !current.has_start) {
        current.track.start = frames;
        current.track.file = sheet.files.size() - 1;
        current.has_start = true;
      }
    } else if (keyword == "TITLE" || keyword == "PERFORMER" || keyword == "SONGWRITER") {
      const Utf8String value = words.size() > 1 ? rest_after(line, 1) : Utf8String();
      const bool of_track = current.track.number != 0;
      Utf8String& target = keyword == "TITLE" ? (of_track ? current.track.title : sheet.title)
                           : keyword == "PERFORMER"
                               ? (of_track ? current.track.performer : sheet.performer)
                               : (of_track ? current.track.songwriter : sheet.songwriter);
      target = value;
    } else if (keyword == "REM" && words.size() > 2) {
      const Utf8String name = upper_text(words[1]);
      auto& remarks = current.track.number != 0 ? current.track.remarks : sheet.remarks;
      remarks[name] = rest_after(line, 2);
    }
  }
  close_track();
  if (!usable || sheet.tracks.empty()) return false;
  // Within one file, tracks play in the order of their starts.
  for (std::size_t i = 1; i < sheet.tracks.size(); ++i) {
    const CueTrack& before = sheet.tracks[i - 1];
    const CueTrack& track = sheet.tracks[i];
    if (track.file == before.file && track.start <= before.start) return false;
  }
  return true;
}

std::vector<CueSpan> cue_spans(const CueSheet& sheet, std::size_t file, std::uint64_t total_frames,
                               std::uint32_t sample_rate) {
  std::vector<CueSpan> spans;
  if (sample_rate == 0) return spans;
  // CD frames to sample frames, exact whenever the rate is a multiple of 75.
  const auto to_samples = [&](std::uint64_t frames) {
    const std::uint64_t seconds = frames / kCdFramesPerSecond;
    const std::uint64_t rest = frames % kCdFramesPerSecond;
    return seconds * sample_rate + rest * sample_rate / kCdFramesPerSecond;
  };
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& track = sheet.tracks[i];
    if (track.file != file) continue;
    // The first track of a later file has no track before it in that file
    // to carry the gap at the file's start: it starts at the file's start.
    const bool opens_file = i > 0 && sheet.tracks[i - 1].file != file;
    const std::uint64_t first = opens_file ? 0 : to_samples(track.start);
    if (first >= total_frames) continue;
    std::uint64_t end = total_frames;
    if (i + 1 < sheet.tracks.size() && sheet.tracks[i + 1].file == file) {
      end = std::min(total_frames, to_samples(sheet.tracks[i + 1].start));
    }
    // Distinct starts stay distinct at any rate of 75 Hz or more.
    if (end > first) spans.push_back({i, first, end});
  }
  return spans;
}
