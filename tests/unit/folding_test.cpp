// Folding, pinyin, index letters and sort keys over the tables made from the
// Unicode data: each row is a name a collection really holds.
#include "text/folding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// fold_text and the folded member of search_forms must give the same string for every row.
TEST(Folding, FormsReadersCountAsTheSameLetterFoldAlike) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"Simon & Garfunkel", "simon & garfunkel"},
      {"ＡＢＣ　１２３", "abc 123"},  // full-width letters, digits and space
      {"Beyoncé Ｋｎｏｗｌｅｓ", "beyonce knowles"},
      {"ÉDITH PIAF", "edith piaf"},
      {"Ǻ Ω Σ", "a ω σ"},
      {"鄧麗君", "邓丽君"},                      // traditional to simplified
      {"邓丽君", "邓丽君"},                      // simplified stays
      {"乾隆", "乾隆"},                          // its own simplified form in this word: left alone
      {"頭髮 發展", "头发 发展"},                // two traditional forms of one simplified
      {"ｱｲｳ", "アイウ"},                         // half-width katakana
      {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // ill-formed bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_text(c.text), c.folded) << c.text;
    EXPECT_EQ(search_forms(c.text).folded, c.folded) << c.text;
  }
}

TEST(Folding, HanHasPinyinAndInitials) {
  struct Case {
    const char* text;
    const char* pinyin;
    const char* initials;
  };
  // Latin letters and digits pass into pinyin lowercased, while punctuation and spaces drop.
  // Initials take one letter per Han syllable and the first character of each Latin or digit run,
  // so "F.I.R." gives f, i, r and "(2000)" gives 2.
  const Case cases[] = {
      {"邓丽君", "denglijun", "dlj"},
      {"鄧麗君", "denglijun", "dlj"},
      {"月亮代表我的心", "yueliangdaibiaowodexin", "yldbwdx"},
      {"绿", "lv", "l"},  // u with diaeresis is typed v
      {"Beyond 光辉岁月", "beyondguanghuisuiyue", "bghsy"},
      {"F.I.R. 飞儿乐团", "firfeierletuan", "firfelt"},
      {"周杰伦 - Jay (2000)", "zhoujielunjay2000", "zjlj2"},
      {"さくら", "", ""},  // kana has no pinyin
  };
  for (const Case& c : cases) {
    const SearchForms forms = search_forms(c.text);
    EXPECT_EQ(forms.pinyin, c.pinyin) << c.text;
    EXPECT_EQ(forms.initials, c.initials) << c.text;
  }
  // pinyin_of returns null for characters without a reading, here a Latin letter and a kana.
  EXPECT_STREQ(pinyin_of(U'邓'), "deng");
  EXPECT_EQ(pinyin_of(U'a'), nullptr);
  EXPECT_EQ(pinyin_of(U'あ'), nullptr);
}

TEST(Folding, OnlyPlainLettersAndSpacesMayBePinyin) {
  EXPECT_TRUE(may_be_pinyin("deng li jun"));
  EXPECT_TRUE(may_be_pinyin("dlj"));
  EXPECT_FALSE(may_be_pinyin("邓丽君"));
  EXPECT_FALSE(may_be_pinyin("dé"));
  // At least one letter is needed: spaces alone and the empty string are refused.
  EXPECT_FALSE(may_be_pinyin("   "));
  EXPECT_FALSE(may_be_pinyin(""));
}

TEST(Folding, NamesAreFiledUnderTheLetterReadersLookFor) {
  struct Case {
    const char* name;
    char letter;
  };
  // A leading "The" is skipped unless nothing follows it, and Ä files as A once "Die" is skipped.
  // A Han first character files under its pinyin initial. Names starting with kana, a digit, a
  // Greek letter, or nothing go under '#'.
  const Case cases[] = {
      {"The Beatles", 'B'},
      {"the the", 'T'},
      {"The", 'T'},
      {"A-ha", 'A'},
      {"A Perfect Circle", 'P'},
      {"Die Ärzte", 'A'},
      {"Los Lobos", 'L'},
      {"Theatre", 'T'},
      {"Édith Piaf", 'E'},
      {"ＡＢＢＡ", 'A'},
      {"陈奕迅", 'C'},
      {"鄧麗君", 'D'},
      {"周杰伦", 'Z'},
      {"坂本龍一", 'B'},
      {"宇多田ヒカル", 'Y'},
      {"いきものがかり", '#'},
      {"2Pac", '#'},
      {"", '#'},
      {"Ωmega", '#'},
  };
  for (const Case& c : cases) EXPECT_EQ(index_letter(c.name), c.letter) << c.name;
}

TEST(Folding, SortKeysOrderPinyinAndLatinNamesTogether) {
  std::vector<std::string> names = {"周杰伦", "Coldplay", "The Beatles", "邓丽君",
                                    "陈奕迅", "Zebra",    "鄧紫棋"};
  // Han names sort by their pinyin among Latin ones. chenyixun comes before coldplay, denglijun
  // before dengziqi (鄧 folded to 邓), and The Beatles sorts as Beatles.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return sort_key(a) < sort_key(b); });
  const std::vector<std::string> expected = {"The Beatles", "陈奕迅", "Coldplay", "邓丽君",
                                             "鄧紫棋",      "Zebra",  "周杰伦"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(without_article("The Beatles"), "Beatles");
  // The article is matched in any case, and all the spaces after it are dropped. A lone "The" and
  // a word merely starting with it are kept.
  EXPECT_EQ(without_article("THE  Who"), "Who");
  EXPECT_EQ(without_article("The"), "The");
  EXPECT_EQ(without_article("Theatre of Tragedy"), "Theatre of Tragedy");
}

}  // namespace
