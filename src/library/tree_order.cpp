#include "library/tree_order.h"

#include "text/utf.h"

namespace {

// Each component: a byte for its kind (folder 1, file 2), its name as
// big-endian UTF-16, so that bytes compare as code units do, and two zero
// bytes, which sort before any unit a name can hold ("a" before "ab", and
// everything inside "a" before "ab").
void append_component(Utf8String& key, char kind, const Utf8String& name) {
  key += kind;
  for (const char16_t unit : utf8_to_utf16(name)) {
    key += static_cast<char>(unit >> 8);
    key += static_cast<char>(unit & 0xff);
  }
  key += '\0';
  key += '\0';
}

}  // namespace

Utf8String tree_order_key(const Utf8String& path, unsigned number) {
  Utf8String key;
  key.reserve(path.size() * 2 + 8);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == Utf8String::npos) break;
    append_component(key, '\1', path.substr(start, slash - start));
    start = slash + 1;
  }
  append_component(key, '\2', path.substr(start));
  if (number > 0) key += static_cast<char>(number);
  return key;
}
