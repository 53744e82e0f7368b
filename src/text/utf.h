#pragma once
#include "text/strings.h"

// Conversions between UTF-16 and UTF-8. They never fail: each ill-formed
// sequence (an unpaired surrogate, an invalid or truncated UTF-8 sequence)
// becomes U+FFFD, one per maximal ill-formed subpart.
Utf8String utf16_to_utf8(const WideString& text);
WideString utf8_to_utf16(const Utf8String& text);

// The same between UTF-8 and code points; a value that is no code point (a
// surrogate, past U+10FFFF) is written as U+FFFD.
std::u32string utf8_to_utf32(const Utf8String& text);
Utf8String utf32_to_utf8(const std::u32string& text);

// Appends one code point, which the caller knows to be valid, as UTF-8.
void append_utf8(Utf8String& out, char32_t cp);
