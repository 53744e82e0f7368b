#pragma once
// Tables made at build time by scripts/tools/text-tables from the Unicode
// character database and Unihan (Debian's unicode-data package); each is
// sorted by the code point it maps from.
#include <cstddef>
#include <cstdint>

struct CodeMap {
  char32_t from;
  char32_t to;
};

// Toneless pinyin syllables, u with diaeresis written v ("lv"), sorted.
extern const char* const kPinyinSyllables[];
extern const std::size_t kPinyinSyllableCount;

// The first Mandarin reading of each Han character, packed as
// code point << 11 | index into kPinyinSyllables.
extern const std::uint32_t kHanReadings[];
extern const std::size_t kHanReadingCount;

// A traditional form to its simplified form (鄧 → 邓).
extern const CodeMap kSimplifiedForms[];
extern const std::size_t kSimplifiedFormsCount;

// Simple case folding (A → a, Ä → ä, Σ → σ).
extern const CodeMap kCaseFolds[];
extern const std::size_t kCaseFoldsCount;

// Full-width and half-width forms to their usual forms (Ａ → A, ｱ → ア).
extern const CodeMap kWidthFolds[];
extern const std::size_t kWidthFoldsCount;

// A Latin letter with marks to its ASCII letter (é → e, Ǻ → A).
extern const CodeMap kLatinBases[];
extern const std::size_t kLatinBasesCount;
