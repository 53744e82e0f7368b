#pragma once
// The one JSON reader of the service that reads a whole text: a checker,
// not a parser, for what goes into an answer as it is.
#include "text/strings.h"

// True when `text` is exactly one well-formed JSON object (nested at most a
// few dozen levels, whitespace allowed around its parts).
bool is_json_object(const Utf8String& text);
