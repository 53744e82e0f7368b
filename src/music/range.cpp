/*
 * Reads one "bytes=first-last" Range value against a size. It gives partial with clamped bounds,
 * or unsatisfiable, or the default answer, which callers treat as sending the whole file.
 */
#include "music/range.h"

#include "text/decimal.h"

RangeAnswer evaluate_range(const Utf8String& range, std::uint64_t size) {
  const auto equals = range.find('=');
  // A missing '=' or a unit other than bytes gives the default answer.
  if (equals == Utf8String::npos || range.compare(0, equals, "bytes") != 0) return {};
  const auto dash = range.find('-', equals + 1);
  if (dash == Utf8String::npos) return {};
  // Each number is at most 2^50, so the arithmetic below stays in range.
  const std::int64_t first_number = parse_decimal(range.substr(equals + 1, dash - equals - 1), -1);
  // A negative result is taken below as an absent number. "bytes=-" therefore covers the whole
  // file as partial.
  const std::int64_t last_number = parse_decimal(range.substr(dash + 1), -1);
  const std::int64_t n = size > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(size);

  std::int64_t first = 0;
  std::int64_t last = n - 1;
  if (first_number >= 0) {
    first = first_number;
    if (last_number >= 0) last = last_number;
  } else if (last_number >= 0) {
    // For size 1000, "bytes=-100" gives 900 to 999; a suffix longer than the file starts at 0.
    first = last_number < n ? n - last_number : 0;  // the suffix form: the last bytes
  }
  // For size 1000, "bytes=1000-" is unsatisfiable. Any range against size 0 is unsatisfiable too.
  if (first >= n || last < first) return {RangeKind::unsatisfiable};
  // For size 1000, "bytes=0-5000" becomes 0 to 999.
  if (last > n - 1) last = n - 1;
  return {RangeKind::partial, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)};
}
