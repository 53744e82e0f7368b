/*
 * Folds code points through sorted tables and builds the search, index and sort forms of names
 * from the folded text. fold_code_point is the core: ASCII is only lowercased, and other code
 * points pass through the width, Latin-base, case and Latin-base tables again, then
 * traditional-to-simplified. search_forms, index_letter and sort_key each fold every code point
 * first and then use pinyin_of for Han characters. index_letter and sort_key drop a leading
 * article with without_article before folding.
 */
#include "text/folding.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text/text_tables.h"
#include "text/utf.h"

namespace {

// Binary search over a table sorted by `from`; a code point the table does not hold maps to
// itself.
char32_t look_up(const CodeMap* table, std::size_t count, char32_t cp) {
  const CodeMap* end = table + count;
  const CodeMap* at =
      std::lower_bound(table, end, cp, [](const CodeMap& m, char32_t c) { return m.from < c; });
  return at != end && at->from == cp ? at->to : cp;
}

bool is_ascii_alnum(char32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

}  // namespace

char32_t fold_code_point(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
  cp = look_up(kWidthFolds, kWidthFoldsCount, cp);
  // A width fold can land on ASCII (full-width Ａ to A), so it is folded again to be lowercased.
  if (cp < 0x80) return fold_code_point(cp);
  cp = look_up(kLatinBases, kLatinBasesCount, cp);
  cp = look_up(kCaseFolds, kCaseFoldsCount, cp);
  // Case folding can itself give a letter with marks (a capital with marks
  // folds to its small form), so the base is looked up once more.
  cp = look_up(kLatinBases, kLatinBasesCount, cp);
  if (cp < 0x80) return cp;
  return look_up(kSimplifiedForms, kSimplifiedFormsCount, cp);
}

const char* pinyin_of(char32_t cp) {
  if (cp < 0x3400) return nullptr;
  const std::uint32_t* end = kHanReadings + kHanReadingCount;
  // Entries are packed as cp << 11 with the syllable index in the low 11 bits, so cp << 11 is the
  // smallest possible entry for cp and lower_bound lands on it when it exists.
  const std::uint32_t key = static_cast<std::uint32_t>(cp) << 11;
  const std::uint32_t* at = std::lower_bound(kHanReadings, end, key);
  if (at == end || (*at >> 11) != cp) return nullptr;
  return kPinyinSyllables[*at & 0x7FF];
}

Utf8String fold_text(const Utf8String& text) {
  Utf8String folded;
  folded.reserve(text.size());
  for (const char32_t cp : utf8_to_utf32(text)) append_utf8(folded, fold_code_point(cp));
  return folded;
}

SearchForms search_forms(const Utf8String& text) {
  SearchForms forms;
  forms.folded.reserve(text.size());
  bool in_word = false;
  for (const char32_t original : utf8_to_utf32(text)) {
    const char32_t cp = fold_code_point(original);
    append_utf8(forms.folded, cp);
    if (const char* syllable = pinyin_of(cp)) {
      forms.pinyin += syllable;
      forms.initials += syllable[0];
      // A Han character ends any ASCII word, so the next letter starts a new initial; for "ab cd"
      // pinyin is "abcd" and initials "ac".
      in_word = false;
    } else if (is_ascii_alnum(cp)) {
      forms.pinyin += static_cast<char>(cp);
      if (!in_word) forms.initials += static_cast<char>(cp);
      in_word = true;
    } else {
      in_word = false;
    }
  }
  return forms;
}

bool may_be_pinyin(const Utf8String& query) {
  bool letters = false;
  for (const char c : query) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes at or above 0x80 fail is_ascii_alnum, so any non-ASCII query is rejected; an empty or
    // all-space query gives false.
    if (is_ascii_alnum(byte)) {
      letters = true;
    } else if (byte != ' ') {
      return false;
    }
  }
  return letters;
}

Utf8String without_article(const Utf8String& name) {
  static const std::array<const char*, 10> kArticles = {"the", "a",   "an", "die", "le",
                                                        "la",  "les", "el", "los", "las"};
  for (const char* article : kArticles) {
    const std::size_t n = std::char_traits<char>::length(article);
    // For "The Who", n is 3 and name[3] must be a space; the name must also be longer than "The ",
    // so a bare article is kept.
    if (name.size() <= n + 1 || name[n] != ' ') continue;
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i) {
      const char c = name[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == article[i];
    }
    if (!same) continue;
    // All spaces after the article are dropped; when only spaces follow, the next article is tried
    // and the name is finally kept whole.
    const std::size_t rest = name.find_first_not_of(' ', n);
    if (rest != Utf8String::npos) return name.substr(rest);
  }
  return name;
}

char index_letter(const Utf8String& name) {
  const std::u32string points = utf8_to_utf32(without_article(name));
  for (const char32_t original : points) {
    const char32_t cp = fold_code_point(original);
    if (cp == ' ') continue;
    if (cp >= 'a' && cp <= 'z') return static_cast<char>(cp - 'a' + 'A');
    // The syllable's first letter is raised to a capital.
    if (const char* syllable = pinyin_of(cp)) return static_cast<char>(syllable[0] - 'a' + 'A');
    return '#';
  }
  return '#';
}

Utf8String sort_key(const Utf8String& name) {
  Utf8String key;
  for (const char32_t original : utf8_to_utf32(without_article(name))) {
    const char32_t cp = fold_code_point(original);
    if (const char* syllable = pinyin_of(cp)) {
      key += syllable;
      // The space sorts below every letter, so a syllable sorts before a longer one it begins: "an
      // " before "ang ".
      key += ' ';
    } else {
      append_utf8(key, cp);
    }
  }
  return key;
}
