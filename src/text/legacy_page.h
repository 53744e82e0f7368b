#pragma once
// Text a tag declares as ISO-8859-1 (ID3v1, ID3v2 Latin-1 frames, RIFF INFO)
// is often the system code page of whoever tagged it: GBK, Big5, Shift_JIS
// or EUC-KR on older Windows. Which page a tag's bytes are in is judged over
// all of its Latin-1 texts together, since one field alone is too short.
//
// The general detector is a poor judge of text this short (it takes GBK
// song titles for Arabic or UTF-8), so each CJK page is scored by how well
// the bytes fit its own layout: every byte must form a valid character of
// the page, at least one character must be two high bytes (Western text has
// its accented letters one at a time, between ASCII ones), and characters
// in the page's common rows (the first level of hanzi, kana, hangul) count
// for it. The page that fits best wins; a tie goes to the system's own page,
// then to the detector's guess, then in the order GBK, Big5, Shift_JIS,
// EUC-KR.
#include <string>

#include "text/strings.h"

// The pages, by the names the converter takes.
inline constexpr char kGbkPage[] = "GB18030";
inline constexpr char kBig5Page[] = "BIG5";
inline constexpr char kShiftJisPage[] = "SHIFT_JIS";
inline constexpr char kEucKrPage[] = "EUC-KR";
inline constexpr char kWesternPage[] = "WINDOWS-1252";

// The page of `bytes`: one of the four above; "WINDOWS-1252" for bytes that
// fit none of them but use its printable 0x80-0x9F range (quotes, dashes);
// empty for Latin-1 as it is (all ASCII, or Western letters). `system_page`
// and `detected` (the detector's guess) break ties; either may be empty.
Utf8String legacy_page_of(const std::string& bytes, const Utf8String& system_page,
                          const Utf8String& detected);

// The same, with the system's own page and the detector's guess filled in.
Utf8String legacy_page(const std::string& bytes);

// The system's ANSI code page when it is one of the four CJK pages (on
// Windows, from GetACP), else empty. Defined by the platform's converter.
Utf8String system_legacy_page();
