#pragma once
// The order the tree lists things in, as bytes that sort the same way, so
// that the index hands out tracks in that order by its key alone.
#include "text/strings.h"

// The key of the file at `path` (relative, "/" between components), or of
// its disc-image track `number` (1-99; 0 for the file itself). At every
// level folders come before files, and names sort by UTF-16 code units, as
// the tree and the walk sort them; an image's tracks follow in their order.
Utf8String tree_order_key(const Utf8String& path, unsigned number = 0);
