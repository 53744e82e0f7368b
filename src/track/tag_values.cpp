/*
 * Turns tag text into track, disc and year numbers and a date, all through leading_number's digit
 * scan.
 */
#include "track/tag_values.h"

std::optional<int> leading_number(const Utf8String& text, std::size_t from) {
  long value = 0;
  std::size_t digits = 0;
  for (std::size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Refusing a tenth digit keeps the value below 10^9, so it fits in an int.
    if (++digits > 9) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // Zero counts as absent. "0/12" gives no number but still a total of 12.
  if (digits == 0 || value == 0) return std::nullopt;
  return static_cast<int>(value);
}

void number_and_total(const std::optional<Utf8String>& text, std::optional<int>& number,
                      std::optional<int>& total) {
  if (!text) return;
  number = leading_number(*text);
  const auto slash = text->find('/');
  if (!total && slash != Utf8String::npos) total = leading_number(*text, slash + 1);
}

void year_and_date(const Utf8String& text, std::optional<int>& year,
                   std::optional<Utf8String>& date) {
  if (text.size() >= 4) {
    // Only the first four characters are scanned. "2019-05-01" gives 2019, while "0999" gives no
    // year because 999 is below 1000.
    const auto leading = leading_number(text.substr(0, 4));
    if (leading && *leading >= 1000) year = leading;
  }
  // The date is kept when no year was found or the text holds more than the year. "2019" sets only
  // the year; "2019-05" sets both.
  if (!year || text.size() > 4) date = text;
}
