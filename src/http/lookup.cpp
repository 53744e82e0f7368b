/*
 * Answers questions about a raw request head and target by scanning bytes each time one is asked.
 * parse_content_length splits the head at LF after the request line, lowers each field name in
 * ASCII, and hands the first Content-Length value to read_length_value, which trims blanks and
 * checks the digits and the cap. is_well_formed_head splits the same lines again to refuse heads
 * that could be read two ways. query_param returns its first match through percent_decode.
 */
#include "http/lookup.h"

#include <charconv>

#include "text/hex.h"

namespace {

// Only ASCII A to Z are mapped, by adding 32; any other byte, UTF-8 ones included, passes
// unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

Utf8String ascii_lowered(const Utf8String& text) {
  Utf8String lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }


// One Content-Length value: digits between optional blanks, its value kept
// only up to just past the cap.
ContentLength read_length_value(const Utf8String& line, std::size_t from) {
  std::size_t end = line.size();
  while (from < end && is_blank(line[from])) ++from;
  while (end > from && is_blank(line[end - 1])) --end;
  // Nothing, or only blanks, after the colon is malformed rather than a length of zero.
  if (from == end) return {BodyFraming::bad_length, 0};
  // Digits only (no sign, no blank inside); any count of them, leading
  // zeros included, a value past 64 bits as much over the cap as any other.
  std::uint64_t value = 0;
  const char* last = line.data() + end;
  const auto [stop, error] = std::from_chars(line.data() + from, last, value);
  // from_chars takes no sign for an unsigned value and stops at the first non-digit, so stop must
  // reach last: "1 2" stops at the blank and is bad, while "0005" reads 5.
  const bool digits = stop == last && (error == std::errc() || error == std::errc::result_out_of_range);
  if (!digits) return {BodyFraming::bad_length, 0};
  // Example: 67108865 is one over the cap, and so is a twenty-digit value that overflows 64 bits.
  if (error == std::errc::result_out_of_range || value > static_cast<std::uint64_t>(kContentLengthCap)) {
    return {BodyFraming::over_cap, 0};
  }
  return {BodyFraming::length, static_cast<std::int64_t>(value)};
}

}  // namespace

ContentLength parse_content_length(const Utf8String& head) {
  static const Utf8String kLength = "content-length";
  static const Utf8String kCoding = "transfer-encoding";
  ContentLength found;
  int lengths = 0;
  bool coded = false;
  bool last_was_length = false;
  // The request line comes first and is no header line.
  std::size_t start = head.find('\n');
  while (start != Utf8String::npos) {
    ++start;
    std::size_t stop = head.find('\n', start);
    Utf8String line =
        head.substr(start, stop == Utf8String::npos ? Utf8String::npos : stop - start);
    start = stop;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && is_blank(line[0])) {
      // A continuation would add to the value above it.
      if (last_was_length) found.framing = BodyFraming::bad_length;
      continue;
    }
    last_was_length = false;
    const std::size_t colon = line.find(':');
    if (colon == Utf8String::npos) continue;
    std::size_t name_end = colon;
    while (name_end > 0 && is_blank(line[name_end - 1])) --name_end;
    const Utf8String name = ascii_lowered(line.substr(0, name_end));
    if (name == kCoding) {
      coded = true;
    } else if (name == kLength) {
      last_was_length = true;
      // Example: in "Content-Length : 5", name_end is 14 and colon is 15, so it is malformed; a
      // second such field is malformed whatever the first held.
      if (++lengths > 1 || name_end != colon) {
        found.framing = BodyFraming::bad_length;
      } else {
        found = read_length_value(line, colon + 1);
      }
      // Set for malformed fields too, and still reported when Transfer-Encoding wins.
      found.present = true;
    }
  }
  if (coded) return {BodyFraming::transfer_coding, 0, found.present};
  // A continuation after a valid value marks the framing bad without clearing length, so it is
  // cleared here.
  if (found.framing != BodyFraming::length) found.length = 0;
  return found;
}

bool is_well_formed_head(const Utf8String& head) {
  for (std::size_t i = 0; i < head.size(); ++i) {
    // Each CR must be followed by LF, so splitting at LF below sees the same lines as splitting at
    // CRLF.
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return false;
  }
  // The request line comes first and is no header line.
  std::size_t start = head.find('\n');
  while (start != Utf8String::npos) {
    ++start;
    const std::size_t stop = head.find('\n', start);
    const std::size_t end = stop == Utf8String::npos ? head.size() : stop;
    if (start < end && is_blank(head[start])) return false;
    const std::size_t colon = head.find(':', start);
    // The colon found may sit on a later line, so the name ends at whichever comes first.
    const std::size_t name_end = colon < end ? colon : end;
    for (std::size_t i = start; i < name_end; ++i) {
      const auto c = static_cast<unsigned char>(head[i]);
      // A space is refused only when this line has a colon; a line without one is checked for
      // control bytes alone.
      if ((c < 0x20 && c != '\r') || c == 0x7F || (c == ' ' && colon < end)) return false;
    }
    start = stop;
  }
  return true;
}

Utf8String header_value(const Utf8String& head, const Utf8String& name) {
  const Utf8String key = ascii_lowered(name) + ":";
  if (key.size() > head.size()) return {};
  // The lowered copy has the same length as head, so the offset found indexes the original.
  std::size_t i = ascii_lowered(head).find(key);
  if (i == Utf8String::npos) return {};
  i += key.size();
  while (i < head.size() && is_blank(head[i])) ++i;
  const std::size_t end = head.find("\r\n", i);
  return head.substr(i, end == Utf8String::npos ? Utf8String::npos : end - i);
}

Utf8String query_param(const Utf8String& target, const Utf8String& name) {
  const std::size_t mark = target.find('?');
  if (mark == Utf8String::npos) return {};
  const Utf8String key = name + "=";
  std::size_t offset = mark + 1;
  for (;;) {
    const std::size_t amp = target.find('&', offset);
    const std::size_t end = amp == Utf8String::npos ? target.size() : amp;
    if (end - offset >= key.size() && target.compare(offset, key.size(), key) == 0) {
      return percent_decode(target.substr(offset + key.size(), end - offset - key.size()));
    }
    if (amp == Utf8String::npos || amp + 1 >= target.size()) return {};
    offset = amp + 1;
  }
}

Utf8String percent_decode(const Utf8String& text) {
  Utf8String out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '%' without two hex digits after it, where hex_value is negative, is copied as a plain
    // byte.
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}
