// The status page's pure parts: the reader's language, the time, and a page
// built from facts.
#include "status/status_page.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs an Accept-Language header with the page language expected. Tags match without
// regard to case, and "zhx" is not "zh". A weight of zero, or one that is not a number, rules a
// language out. A language the page lacks, like French, is passed over for the next one ranked.
TEST(StatusPage, LanguageFollowsTheReadersRanking) {
  const struct {
    const char* header;
    PageLanguage language;
  } cases[] = {
      {"", PageLanguage::english},
      {"en-US,en;q=0.9", PageLanguage::english},
      {"zh-CN,zh;q=0.9,en;q=0.8", PageLanguage::simplified_chinese},
      {"ZH-tw", PageLanguage::simplified_chinese},
      {"zh-Hans-CN", PageLanguage::simplified_chinese},
      {"en;q=0.9, zh;q=0.5", PageLanguage::english},
      {"fr-FR, zh;q=0.3", PageLanguage::simplified_chinese},
      {"de, fr", PageLanguage::english},
      {"zh;q=0", PageLanguage::english},
      {"zh;q=nonsense", PageLanguage::english},
      {"zhx, en", PageLanguage::english},
      {"en, zh", PageLanguage::english},  // equal weight: the first named
  };
  for (const auto& c : cases) EXPECT_EQ(page_language(c.header), c.language) << c.header;
}

// The year 2000 checks a leap day in a century year, and -60 checks that a time before the epoch
// falls on the day before rather than rounding toward it.
TEST(StatusPage, TimesAreCalendarDatesInUtc) {
  EXPECT_EQ(utc_time_text(0), "1970-01-01 00:00 UTC");
  EXPECT_EQ(utc_time_text(951782400), "2000-02-29 00:00 UTC");
  EXPECT_EQ(utc_time_text(1797173100), "2026-12-13 14:45 UTC");
  EXPECT_EQ(utc_time_text(-60), "1969-12-31 23:59 UTC");
}

// The first page has only the facts set here, with the rest left at their defaults. The second
// adds an unwritable folder, a scan under way and an update line holding angle brackets, which
// must come out escaped, with its time of 0 shown as the epoch.
TEST(StatusPage, SaysWhatWentWrongAndRefreshesOnlyWhileScanning) {
  StatusFacts facts;
  facts.version = "1.5.0";
  facts.port = 17633;
  facts.base_folder = "C:\\Tessavin";
  facts.music_folder = "C:\\Tessavin\\data\\music";
  facts.tracks = 12;
  const Utf8String fine = status_page_html(facts, PageLanguage::english);
  EXPECT_EQ(fine.find("refresh"), Utf8String::npos);
  EXPECT_EQ(fine.find("class=\"bad\""), Utf8String::npos);
  EXPECT_NE(fine.find("<td>12 tracks</td>"), Utf8String::npos);
  EXPECT_NE(fine.find("None yet."), Utf8String::npos);

  facts.base_writable = false;
  facts.scanning = true;
  facts.files_found = 40;
  facts.read = 3;
  facts.to_read = 9;
  facts.update_line = "Update check failed: <none>";
  facts.update_time = 0;
  const Utf8String troubled = status_page_html(facts, PageLanguage::english);
  EXPECT_NE(troubled.find("<meta http-equiv=\"refresh\" content=\"2\">"), Utf8String::npos);
  EXPECT_NE(troubled.find("This folder cannot be written"), Utf8String::npos);
  EXPECT_NE(troubled.find("Scanning: 40 files found, read 3/9"), Utf8String::npos) << troubled;
  EXPECT_NE(troubled.find("Update check failed: &lt;none&gt; <i>(1970-01-01 00:00 UTC)</i>"),
            Utf8String::npos);
  const Utf8String chinese = status_page_html(facts, PageLanguage::simplified_chinese);
  EXPECT_NE(chinese.find("\xE5\xB7\xB2\xE6\x89\xBE\xE5\x88\xB0 40"), Utf8String::npos);  // 已找到
}

}  // namespace
