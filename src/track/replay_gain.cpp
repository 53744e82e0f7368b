/*
 * Parses ReplayGain and R128 tag text into numbers. The gain and peak parsers share
 * number_with_unit, which accepts leading spaces, an optional '+', a fixed-notation decimal and an
 * optional unit; each parser then applies its own range check. read_replay_gain fetches each key
 * through a lookup the caller supplies, so it works with any container.
 */
#include "track/replay_gain.h"

#include <charconv>
#include <cmath>

namespace {

// A decimal number followed by nothing but `unit`, any case, and spaces.
std::optional<double> number_with_unit(const Utf8String& text, const char* unit) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  // from_chars rejects a leading '+', so it is skipped here. A '-' is left for from_chars to read.
  if (at < text.size() && text[at] == '+') ++at;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data() + at, end, value,
                                             std::chars_format::fixed);
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  Utf8String tail(rest, end);
  while (!tail.empty() && tail.front() == ' ') tail.erase(0, 1);
  while (!tail.empty() && tail.back() == ' ') tail.pop_back();
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // An empty tail is always accepted, so "-6.54" is a gain. With unit "", any non-space tail
  // fails. Example: " -6.54 DB " gives -6.54 with tail "DB", folded to "db".
  if (!tail.empty() && tail != unit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> parse_gain(const Utf8String& text) {
  const auto gain = number_with_unit(text, "db");
  // Far outside what any analysis writes: a corrupt tag.
  if (!gain || std::fabs(*gain) > 100) return std::nullopt;
  return gain;
}

std::optional<double> parse_peak(const Utf8String& text) {
  const auto peak = number_with_unit(text, "");
  // A peak is linear, so a negative value is rejected, and a value above 100 is taken as corrupt.
  if (!peak || *peak < 0 || *peak > 100) return std::nullopt;
  return peak;
}

std::optional<double> parse_r128_gain(const Utf8String& text) {
  int q78 = 0;
  const char* end = text.data() + text.size();
  // The whole text must be an integer, with no spaces or '+'. Example: "-1280" is -1280 / 256 = -5
  // in R128 terms, and +5 makes it 0 dB.
  const auto [rest, error] = std::from_chars(text.data(), end, q78);
  if (error != std::errc() || rest != end || q78 < -32768 || q78 > 32767) return std::nullopt;
  // ReplayGain's reference is 5 dB louder than R128's -23 LUFS.
  return q78 / 256.0 + 5.0;
}

void read_replay_gain(const std::function<std::optional<Utf8String>(const char*)>& value,
                      TrackInfo& info) {
  // A missing key and an unparsable value both give nullopt.
  auto read = [&value](const char* key, std::optional<double> (*parse)(const Utf8String&)) {
    const auto text = value(key);
    return text ? parse(*text) : std::nullopt;
  };
  info.track_gain_db = read("REPLAYGAIN_TRACK_GAIN", parse_gain);
  info.track_peak = read("REPLAYGAIN_TRACK_PEAK", parse_peak);
  info.album_gain_db = read("REPLAYGAIN_ALBUM_GAIN", parse_gain);
  info.album_peak = read("REPLAYGAIN_ALBUM_PEAK", parse_peak);
  // R128 fills only a gain that REPLAYGAIN_* left empty, including one whose text failed to parse.
  // Peaks have no R128 fallback.
  if (!info.track_gain_db) info.track_gain_db = read("R128_TRACK_GAIN", parse_r128_gain);
  if (!info.album_gain_db) info.album_gain_db = read("R128_ALBUM_GAIN", parse_r128_gain);
}
