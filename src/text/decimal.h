#pragma once
#include <cstdint>

#include "text/strings.h"

// Plain decimal digits (leading zeros allowed) up to 2^50, else `fallback`.
std::int64_t parse_decimal(const Utf8String& text, std::int64_t fallback);
