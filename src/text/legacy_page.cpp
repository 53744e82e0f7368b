#include "text/legacy_page.h"

#include "text/charset_detector.h"

namespace {

struct Fit {
  bool valid = true;
  bool high_pair = false;  // a character of two bytes both above ASCII
  int score = 0;
};

using Byte = unsigned char;

bool in(Byte b, Byte low, Byte high) { return b >= low && b <= high; }

// How a page reads the character at a byte above ASCII: its length in bytes
// (0 when no character of the page starts so) and what it counts for.
struct Char {
  unsigned length = 0;
  int score = 0;
};

// Every byte must belong to a character of the page.
template <typename Read>
Fit fit_of(const std::string& s, Read read) {
  Fit fit;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<Byte>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Byte b = static_cast<Byte>(s[i]);
    const Byte c = i + 1 < s.size() ? static_cast<Byte>(s[i + 1]) : 0;
    const Char ch = read(s, i, b, c);
    if (ch.length == 0 || i + ch.length > s.size()) return {false};
    if (ch.length == 2 && c >= 0x80) fit.high_pair = true;
    fit.score += ch.score;
    i += ch.length;
  }
  return fit;
}

// GBK and its superset GB18030: the first level of GB2312's hanzi (rows
// B0-D7) counts 2, the second (D8-F7) 1; symbols, GBK's extensions and
// four-byte sequences fit without counting.
Char gbk_char(const std::string& s, std::size_t i, Byte b, Byte c) {
  if (!in(b, 0x81, 0xFE)) return {};
  if (in(c, 0x30, 0x39)) {
    const bool four = i + 3 < s.size() && in(static_cast<Byte>(s[i + 2]), 0x81, 0xFE) &&
                      in(static_cast<Byte>(s[i + 3]), 0x30, 0x39);
    return {four ? 4u : 0u, 0};
  }
  if (!in(c, 0x40, 0x7E) && !in(c, 0x80, 0xFE)) return {};
  return {2, in(b, 0xB0, 0xF7) && c >= 0xA1 ? (b <= 0xD7 ? 2 : 1) : 0};
}

// Big5: the frequent hanzi (A440-C67E) count 2, the less frequent
// (C940-F9FE) 1.
Char big5_char(const std::string&, std::size_t, Byte b, Byte c) {
  if (!in(b, 0x81, 0xFE) || (!in(c, 0x40, 0x7E) && !in(c, 0xA1, 0xFE))) return {};
  if (in(b, 0xA4, 0xC5) || (b == 0xC6 && c <= 0x7E)) return {2, 2};
  return {2, in(b, 0xC9, 0xF9) ? 1 : 0};
}

// Shift_JIS: hiragana, katakana and the first level of kanji count 2, the
// second level 1; half-width katakana fit without counting.
Char shift_jis_char(const std::string&, std::size_t, Byte b, Byte c) {
  if (in(b, 0xA1, 0xDF)) return {1, 0};
  if ((!in(b, 0x81, 0x9F) && !in(b, 0xE0, 0xFC)) || (!in(c, 0x40, 0x7E) && !in(c, 0x80, 0xFC))) {
    return {};
  }
  const unsigned code = static_cast<unsigned>(b) << 8 | c;
  if ((b == 0x82 && in(c, 0x9F, 0xF1)) || (b == 0x83 && in(c, 0x40, 0x96)) ||
      (code >= 0x889F && code <= 0x9872)) {
    return {2, 2};
  }
  return {2, code >= 0x989F && code <= 0xEAA4 ? 1 : 0};
}

// EUC-KR: hangul (rows B0-C8) count 2, hanja (CA-FD) 1.
Char euc_kr_char(const std::string&, std::size_t, Byte b, Byte c) {
  if (!in(b, 0xA1, 0xFE) || !in(c, 0xA1, 0xFE)) return {};
  return {2, in(b, 0xB0, 0xC8) ? 2 : in(b, 0xCA, 0xFD) ? 1 : 0};
}

// The detector's names for the four pages and their supersets.
Utf8String page_named(const Utf8String& name) {
  if (name == "GB18030" || name == "GB2312" || name == "GBK") return kGbkPage;
  if (name == "BIG5" || name == "BIG5-HKSCS") return kBig5Page;
  if (name == "SHIFT_JIS" || name == "CP932") return kShiftJisPage;
  if (name == "EUC-KR" || name == "UHC" || name == "CP949") return kEucKrPage;
  return "";
}

}  // namespace

Utf8String legacy_page_of(const std::string& bytes, const Utf8String& system_page,
                          const Utf8String& detected) {
  bool ascii = true;
  bool c1 = false;  // bytes 0x80-0x9F, control codes in Latin-1
  for (const char ch : bytes) {
    const Byte b = static_cast<Byte>(ch);
    if (b >= 0x80) ascii = false;
    if (in(b, 0x80, 0x9F)) c1 = true;
  }
  if (ascii) return "";
  struct Candidate {
    const char* page;
    Fit fit;
  };
  const Candidate candidates[] = {{kGbkPage, fit_of(bytes, gbk_char)},
                                  {kBig5Page, fit_of(bytes, big5_char)},
                                  {kShiftJisPage, fit_of(bytes, shift_jis_char)},
                                  {kEucKrPage, fit_of(bytes, euc_kr_char)}};
  const Utf8String preferred[] = {page_named(system_page), page_named(detected)};
  const Candidate* best = nullptr;
  auto rank = [&](const Candidate& c) {
    for (int i = 0; i < 2; ++i) {
      if (preferred[i] == c.page) return i;
    }
    return 2;
  };
  for (const Candidate& c : candidates) {
    if (!c.fit.valid || !c.fit.high_pair || c.fit.score == 0) continue;
    if (best == nullptr || c.fit.score > best->fit.score ||
        (c.fit.score == best->fit.score && rank(c) < rank(*best))) {
      best = &c;
    }
  }
  if (best != nullptr) return best->page;
  return c1 ? kWesternPage : "";
}

Utf8String legacy_page(const std::string& bytes) {
  return legacy_page_of(bytes, system_legacy_page(), detect_charset(bytes));
}
