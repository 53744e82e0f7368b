/*
 * Names and compares the folders behind music links: link_name_for takes a folder's last
 * component, unused_name adds " (n)" until the `taken` callback reports a name free, and
 * folder_contains compares upper-cased paths on a separator boundary.
 */
#include <windows.h>

#include "setup/win32/music_links.h"

namespace {

WideString without_trailing_separators(WideString path) {
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  return path;
}

// Case folding as the file system does it, not a locale's.
WideString upper(const WideString& text) {
  WideString out = text;
  if (!out.empty()) {
    CharUpperBuffW(reinterpret_cast<wchar_t*>(out.data()), static_cast<DWORD>(out.size()));
  }
  return out;
}

}  // namespace

WideString link_name_for(const WideString& given) {
  const WideString folder = without_trailing_separators(given);
  // A bare drive such as "D:\" or "D:" is named by its letter, "D".
  if (folder.size() <= 3 && folder.size() >= 2 && folder[1] == u':') return folder.substr(0, 1);
  const auto last = folder.find_last_of(u"\\/");
  WideString name = last == WideString::npos ? folder : folder.substr(last + 1);
  // A path with no last component gets "Music".
  if (name.empty()) name = u"Music";
  return name;
}

WideString unused_name(const WideString& name,
                       const std::function<bool(const WideString&)>& taken) {
  if (!taken(name)) return name;
  // Tries "Music (2)", "Music (3)" and on, stopping only when `taken` reports a free name.
  for (int n = 2;; ++n) {
    WideString candidate = name + u" (";
    for (const char c : std::to_string(n)) candidate += static_cast<char16_t>(c);
    candidate += u")";
    if (!taken(candidate)) return candidate;
  }
}

bool folder_contains(const WideString& outer_given, const WideString& inner_given) {
  const WideString outer = upper(without_trailing_separators(outer_given));
  const WideString inner = upper(without_trailing_separators(inner_given));
  if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) return false;
  // A match must end at a separator: "C:\Mus" does not hold "C:\Music", while a root such as
  // "C:\", ending in one, holds all below it.
  return inner.size() == outer.size() || outer.back() == u'\\' || inner[outer.size()] == u'\\';
}

bool is_network_path(const WideString& folder) {
  // A share starts "\\" but not "\\?" or "\\.", the literal and device forms.
  return folder.size() > 2 && folder[0] == u'\\' && folder[1] == u'\\' && folder[2] != u'?' &&
         folder[2] != u'.';
}
