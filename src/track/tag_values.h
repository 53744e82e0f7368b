#pragma once
// The rules by which tag values become facts, apart from any tag library:
// numbers as taggers write them, dates, and which embedded picture is the
// cover.
#include <cstddef>
#include <optional>

#include "text/strings.h"

// A positive number at `from` in the text, as tags write track, disc and
// year ("3", "03/12", "2019-05-01"); nullopt for none, zero or more than nine
// digits.
std::optional<int> leading_number(const Utf8String& text, std::size_t from = 0);

// "N/M": N into `number`, and M into `total` unless the tag carried a total
// of its own already.
void number_and_total(const std::optional<Utf8String>& text, std::optional<int>& number,
                      std::optional<int>& total);

// A date tag: its year when it starts with one (1000 or later), and the
// whole text as the date unless it is that year alone.
void year_and_date(const Utf8String& text, std::optional<int>& year,
                   std::optional<Utf8String>& date);

// The cover among a file's pictures, offered in order: the first front
// cover, else the first picture of any type.
struct PictureChoice {
  bool found = false;
  bool front = false;
  // True when the picture offered is now the one chosen.
  bool offer(bool is_front) {
    if (found && (front || !is_front)) return false;
    found = true;
    front = is_front;
    return true;
  }
};
