#include "text/decimal.h"

#include <charconv>

namespace {

constexpr std::uint64_t kDecimalCap = std::uint64_t{1} << 50;

}  // namespace

std::int64_t parse_decimal(const Utf8String& text, std::int64_t fallback) {
  // Digits only: no sign, no blanks, which from_chars of an unsigned type
  // takes as they are.
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value > kDecimalCap) return fallback;
  return static_cast<std::int64_t>(value);
}
