#include "track/tag_values.h"

#include <gtest/gtest.h>

namespace {

TEST(TagValues, NumbersAsTaggersWriteThem) {
  const struct {
    const char* text;
    std::optional<int> number;
    std::optional<int> total;
  } cases[] = {
      {"3", 3, std::nullopt},        {"03/12", 3, 12},           {"7/", 7, std::nullopt},
      {"/12", std::nullopt, 12},     {"0", std::nullopt, std::nullopt},
      {"12a", 12, std::nullopt},     {"x3", std::nullopt, std::nullopt},
      {"123456789", 123456789, std::nullopt},
      {"1234567890", std::nullopt, std::nullopt},  // past nine digits: no number at all
      {"2/0", 2, std::nullopt},      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<int> number;
    std::optional<int> total;
    number_and_total(Utf8String(c.text), number, total);
    EXPECT_EQ(number, c.number) << c.text;
    EXPECT_EQ(total, c.total) << c.text;
  }
  // A total the tag carries of its own wins over the one after the slash.
  std::optional<int> number;
  std::optional<int> total = 10;
  number_and_total(Utf8String("3/12"), number, total);
  EXPECT_EQ(total, 10);
}

TEST(TagValues, YearsAndDates) {
  const struct {
    const char* text;
    std::optional<int> year;
    std::optional<Utf8String> date;
  } cases[] = {
      {"2019", 2019, std::nullopt},
      {"2019-05-01", 2019, "2019-05-01"},
      {"0999", std::nullopt, "0999"},
      {"May 2019", std::nullopt, "May 2019"},
      {"19", std::nullopt, "19"},
  };
  for (const auto& c : cases) {
    std::optional<int> year;
    std::optional<Utf8String> date;
    year_and_date(c.text, year, date);
    EXPECT_EQ(year, c.year) << c.text;
    EXPECT_EQ(date, c.date) << c.text;
  }
}

// The cover is the first front cover, else the first picture: a table of
// the types of the pictures offered in order, and the one chosen.
TEST(TagValues, TheFirstFrontCoverElseTheFirstPicture) {
  const struct {
    std::vector<bool> fronts;
    int chosen;  // -1: none
  } cases[] = {
      {{}, -1},
      {{false}, 0},
      {{true}, 0},
      {{false, false}, 0},
      {{false, true, true}, 1},
      {{true, false, true}, 0},
  };
  for (const auto& c : cases) {
    PictureChoice choice;
    int chosen = -1;
    for (std::size_t i = 0; i < c.fronts.size(); ++i) {
      if (choice.offer(c.fronts[i])) chosen = static_cast<int>(i);
    }
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(choice.found, c.chosen >= 0);
  }
}

}  // namespace
