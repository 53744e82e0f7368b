/*
 * Checks one JSON object by recursive descent over a single cursor `at` that every step shares.
 * object and value call each other, each step moving `at` past what it accepts and returning false
 * at the first byte that does not fit. value also eats the whitespace after each value.
 * is_json_object then requires the object to end exactly at the end of the text.
 */
#include "text/json_check.h"

#include <cctype>
#include <cstring>

namespace {

// A checker of JSON text over one value, kept to what the facts can hold;
// nothing is built from it. Depth is bounded so that no input runs the stack
// out.
struct JsonCheck {
  const Utf8String& text;
  std::size_t at = 0;

  bool peek(char c) const { return at < text.size() && text[at] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at;
    return true;
  }
  void spaces() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                text[at] == '\r')) {
      ++at;
    }
  }
  bool word(const char* w) {
    const std::size_t n = std::strlen(w);
    if (text.compare(at, n, w) != 0) return false;
    at += n;
    return true;
  }
  bool digits() {
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start;
  }
  bool number() {
    take('-');
    // A leading 0 takes only itself, so "012" stops before the 1, and the caller then fails on it,
    // expecting a comma or closing bracket.
    if (!take('0') && !digits()) return false;
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    if (!take('"')) return false;
    while (at < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return true;
      // Raw control characters are rejected; bytes above 0x7F pass with no UTF-8 check.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at >= text.size()) return false;
        const char e = text[at++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i, ++at) {
            if (at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at]))) {
              return false;
            }
          }
        } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
          return false;
        }
      }
    }
    return false;
  }
  bool value(int depth) {
    // Each array element and object member adds one level.
    if (depth > 32) return false;
    spaces();
    bool ok = false;
    if (peek('{')) {
      ok = object(depth);
    } else if (peek('[')) {
      ++at;
      spaces();
      // An empty array closes at once; otherwise elements are read, separated by commas, until
      // ']'.
      ok = take(']');
      while (!ok) {
        if (!value(depth + 1)) return false;
        spaces();
        if (take(']')) break;
        if (!take(',')) return false;
      }
      ok = true;
    } else if (peek('"')) {
      ok = string();
    } else {
      ok = word("true") || word("false") || word("null") || number();
    }
    spaces();
    return ok;
  }
  bool object(int depth) {
    if (!take('{')) return false;
    spaces();
    if (take('}')) return true;
    for (;;) {
      spaces();
      if (!string()) return false;
      spaces();
      if (!take(':') || !value(depth + 1)) return false;
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }
};

}  // namespace

bool is_json_object(const Utf8String& text) {
  JsonCheck check{text};
  // Anything left after the object, such as "{} x", makes the check fail.
  return check.object(0) && check.at == text.size();
}
