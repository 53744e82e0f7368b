// Which code page a tag's Latin-1 texts were really written in. The bytes
// are what iconv makes of the text named beside them.
#include "text/legacy_page.h"

#include <gtest/gtest.h>

namespace {

TEST(LegacyPage, EachPageIsToldFromItsOwnBytesAndLatin1StaysLatin1) {
  const struct {
    const char* what;
    std::string bytes;
    Utf8String page;
  } cases[] = {
      {"ASCII", "Ace of Spades", ""},
      {"GBK 月亮代表我的心", "\xd4\xc2\xc1\xc1\xb4\xfa\xb1\xed\xce\xd2\xb5\xc4\xd0\xc4", kGbkPage},
      // Traditional hanzi in GBK's extension rows.
      {"GBK 鄧麗君", "\xe0\x87\xfb\x90\xbe\xfd", kGbkPage},
      {"Big5 月亮代表我的心", "\xa4\xeb\xab\x47\xa5\x4e\xaa\xed\xa7\xda\xaa\xba\xa4\xdf",
       kBig5Page},
      {"Big5 小城故事 鄧麗君", "\xa4\x70\xab\xb0\xac\x47\xa8\xc6\x20\xbe\x48\xc4\x52\xa7\x67",
       kBig5Page},
      {"Shift_JIS さくら", "\x82\xb3\x82\xad\x82\xe7", kShiftJisPage},
      // Western letters come one at a time between ASCII ones.
      {"Latin-1 Beyoncé", "Beyonc\xe9", ""},
      {"Latin-1 Motörhead",
       "Mot\xf6rhead\nM\xf6tley Cr\xfc"
       "e Hits",
       ""},
      {"Latin-1 Sigur Rós Ágætis", "Sigur R\xf3s \xc1g\xe6tis byrjun", ""},
      {"Windows-1252 quotes", "It\x92s \x93Live\x94", kWesternPage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(legacy_page_of(c.bytes, "", ""), c.page) << c.what;
    // A system page that fits worse does not win over one that fits better.
    EXPECT_EQ(legacy_page_of(c.bytes, kEucKrPage, ""), c.page) << c.what;
  }
}

// Hangul of EUC-KR is also valid first-level GBK: such a tie goes to the
// system's page, then to the detector's guess, then to GBK.
TEST(LegacyPage, ATieGoesToTheSystemPageThenTheDetector) {
  const std::string korean = "\xbb\xe7\xb6\xfb\xc7\xd8\xbf\xe4";  // 사랑해요
  EXPECT_EQ(legacy_page_of(korean, "", ""), kGbkPage);
  EXPECT_EQ(legacy_page_of(korean, kEucKrPage, ""), kEucKrPage);
  EXPECT_EQ(legacy_page_of(korean, "", "UHC"), kEucKrPage);
  EXPECT_EQ(legacy_page_of(korean, kGbkPage, "UHC"), kGbkPage);
  EXPECT_EQ(legacy_page_of(korean, "WINDOWS-1252", "WINDOWS-1256"), kGbkPage);
}

}  // namespace
