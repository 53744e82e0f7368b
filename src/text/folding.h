#pragma once
// What searching, sorting and indexing make of a name or title. Folding
// makes forms a reader counts as the same letter one code point: full-width
// and half-width forms, case, marks on Latin letters, and traditional Han
// characters (to their simplified forms). Han characters also have pinyin,
// from their first Mandarin reading.
#include "text/strings.h"

// One code point folded; code points no table names stay as they are.
char32_t fold_code_point(char32_t cp);

// The toneless pinyin syllable of a Han character ("deng"), or nullptr.
const char* pinyin_of(char32_t cp);

// Every code point of `text` folded; ill-formed UTF-8 as U+FFFD.
Utf8String fold_text(const Utf8String& text);

// The forms of a text that a query is matched against.
struct SearchForms {
  Utf8String folded;    // fold_text's
  Utf8String pinyin;    // Han as syllables, ASCII letters and digits kept, the rest dropped
  Utf8String initials;  // Han as first letters, each ASCII word as its first letter
};
SearchForms search_forms(const Utf8String& text);

// True when a query may be pinyin: ASCII letters, digits and spaces only.
bool may_be_pinyin(const Utf8String& query);

// The name without one leading article (The, A, An, Die, Le, La, Les, El,
// Los, Las) followed by a space, when something follows it.
Utf8String without_article(const Utf8String& name);

// The letter a name is filed under: 'A' to 'Z' for a Latin letter (marks
// and the article dropped) or a Han character (its pinyin initial), '#' for
// anything else.
char index_letter(const Utf8String& name);

// A key that sorts names as readers expect within their letter: folded, the
// article dropped, Han characters as pinyin syllables each followed by a
// space, so 陈 sorts before 邓 before 周.
Utf8String sort_key(const Utf8String& name);
