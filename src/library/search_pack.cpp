#include "library/search_pack.h"

#include <algorithm>
#include <cstring>

#include "library/catalog_facts.h"

namespace {

constexpr int kPackShift = 7;
constexpr std::size_t kHead = 12;

std::uint64_t read_le(const char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(at[i]);
  return value;
}

void put_le(Utf8String& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// The entry at `at`: false at the end or where the pack cannot be read.
bool entry_at(std::string_view pack, std::size_t at, std::int64_t& id, std::string_view& text) {
  if (pack.size() - at < kHead) return false;
  const std::uint64_t length = read_le(pack.data() + at + 8, 4);
  if (pack.size() - at - kHead < length) return false;
  id = static_cast<std::int64_t>(read_le(pack.data() + at, 8));
  text = pack.substr(at + kHead, length);
  return true;
}

// How common a byte is in names and titles, roughly: UTF-8's lead bytes
// (most Han characters start with one of six) as common as blanks, then the
// Latin letters from the commonest; other bytes, continuation bytes among
// them, are rare.
int commonness(unsigned char byte) {
  static const char kCommonFirst[] = " etaoinsrhldcumfgpwybvk0123456789jxqz";
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
  if (byte >= 0xC0) return static_cast<int>(sizeof kCommonFirst);
  if (const char* at = std::strchr(kCommonFirst, byte); at != nullptr && byte != 0) {
    return static_cast<int>(sizeof kCommonFirst) - static_cast<int>(at - kCommonFirst);
  }
  return 0;
}

// The first place at or after `from` where `needle` is: its rarest byte is
// looked for (memchr is fast on every platform), then the rest compared.
const char* find_needle(const PackSearch::Needle& needle, const char* from, const char* end) {
  const std::size_t size = needle.text.size();
  if (static_cast<std::size_t>(end - from) < size) return end;
  const unsigned char byte = static_cast<unsigned char>(needle.text[needle.rare]);
  const char* at = from + needle.rare;
  const char* const last = end - (size - needle.rare);  // the last place the byte can be
  while (at <= last) {
    at = static_cast<const char*>(std::memchr(at, byte, static_cast<std::size_t>(last - at) + 1));
    if (at == nullptr) return end;
    const char* const start = at - needle.rare;
    if (start[0] == needle.text[0] && start[size - 1] == needle.text[size - 1] &&
        std::memcmp(start, needle.text.data(), size) == 0) {
      return start;
    }
    ++at;
  }
  return end;
}

void put_entry(Utf8String& out, std::int64_t id, std::string_view text) {
  put_le(out, static_cast<std::uint64_t>(id), 8);
  put_le(out, text.size(), 4);
  out.append(text.data(), text.size());
}

}  // namespace

std::int64_t pack_of(std::int64_t song) { return song >> kPackShift; }

Utf8String repacked(std::string_view pack, const PackChanges& changes) {
  Utf8String out;
  out.reserve(pack.size());
  auto change = changes.begin();
  const auto put_changes_before = [&](std::int64_t id, bool through) {
    for (; change != changes.end() && (change->first < id || (through && change->first == id));
         ++change) {
      if (change->second) put_entry(out, change->first, *change->second);
    }
  };
  std::size_t at = 0;
  std::int64_t id = 0;
  std::string_view text;
  while (entry_at(pack, at, id, text)) {
    at += kHead + text.size();
    put_changes_before(id, false);
    if (change != changes.end() && change->first == id) {
      put_changes_before(id, true);  // the entry is replaced or gone
    } else {
      put_entry(out, id, text);
    }
  }
  put_changes_before(INT64_MAX, true);
  return out;
}

PackSearch::PackSearch(const SearchTerms& terms) : terms_(terms) {
  for (const Utf8String* term : {&terms_.folded, &terms_.compact}) {
    // A query that is its own compact form is looked for once.
    if (term->empty() || (term == &terms_.compact && *term == terms_.folded)) continue;
    Needle needle{*term, 0};
    for (std::size_t i = 1; i < term->size(); ++i) {
      const auto byte = [&](std::size_t at) { return static_cast<unsigned char>((*term)[at]); };
      if (commonness(byte(i)) < commonness(byte(needle.rare))) needle.rare = i;
    }
    needles_.push_back(std::move(needle));
  }
}

void PackSearch::add_matches(std::string_view pack, std::vector<SearchHit>& hits) const {
  if (needles_.empty()) return;
  const char* const begin = pack.data();
  const char* const end = begin + pack.size();
  // Where each form of the query is next found in the pack. A find that
  // spans two entries only makes its first a candidate, which search_rank
  // then refuses.
  std::vector<const char*> found;
  for (const Needle& needle : needles_) found.push_back(find_needle(needle, begin, end));
  std::size_t at = 0;
  std::int64_t id = 0;
  std::string_view text;
  while (entry_at(pack, at, id, text)) {
    at += kHead + text.size();
    const char* const stop = begin + at;
    bool candidate = false;
    for (std::size_t i = 0; i < needles_.size(); ++i) {
      if (found[i] >= stop) continue;
      candidate = true;
      found[i] = find_needle(needles_[i], stop, end);
    }
    if (candidate) {
      const int rank = search_rank(text, terms_);
      if (rank >= 0) hits.push_back({rank, id});
    }
    if (*std::min_element(found.begin(), found.end()) == end) break;
  }
}
