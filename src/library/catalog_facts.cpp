/*
 * Derives a track's catalog facts from its tags, stores them as one separator-delimited record,
 * and groups and summarises tracks into albums. catalog_facts cleans the tags: artist and genre
 * values are split at separators, trimmed and deduplicated. encode_catalog_facts and
 * decode_catalog_facts round-trip the result through twelve fields joined by kField, with list
 * items joined by kItem. album_grouping and summarize_album use the facts together with the
 * track's path, where a disc folder such as "CD2" is looked through to reach the album folder.
 * searchable builds the indexed text in three runs, and search_terms and search_rank match a query
 * against it and rank the best place found.
 */
#include "library/catalog_facts.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "text/digest.h"
#include "text/folding.h"
#include "track/track_info.h"

namespace {

// True only for one to three ASCII capitals in [from, to), the short words slash_inside_name
// accepts on either side.
bool is_upper_word(const Utf8String& text, std::size_t from, std::size_t to) {
  if (to <= from || to - from > 3) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (text[i] < 'A' || text[i] > 'Z') return false;
  }
  return true;
}

// True when the "/" at `at` joins two short capitalised words into one
// name, as in AC/DC, rather than separating two names.
bool slash_inside_name(const Utf8String& text, std::size_t at) {
  // Walks back to the space before the slash and on to the space after it, so "AC/DC" yields "AC"
  // and "DC", both accepted, while "Queen/Bowie" fails on its lowercase letters and the slash
  // separates.
  std::size_t start = at;
  while (start > 0 && text[start - 1] != ' ') --start;
  std::size_t end = at + 1;
  while (end < text.size() && text[end] != ' ') ++end;
  return is_upper_word(text, start, at) && is_upper_word(text, at + 1, end);
}

// Only ASCII capitals of `text` are lowered, so `lower` must be given in lower case: " FEAT. "
// matches " feat. ", while bytes outside A-Z, multibyte ones included, must match exactly; running
// off the end of `text` is no match.
bool starts_with_folded(const Utf8String& text, std::size_t at, const char* lower) {
  for (std::size_t i = 0; lower[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    const char c = text[at + i];
    const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (folded != lower[i]) return false;
  }
  return true;
}

// The length of the separator starting at `at`, or 0.
std::size_t separator_at(const Utf8String& text, std::size_t at) {
  static const char* const kSeparators[] = {"\xE3\x80\x81" /* 、 */,
                                            "\xEF\xBC\x9B" /* ； */,
                                            "\xEF\xBC\x8F" /* ／ */,
                                            ";",
                                            " feat. ",
                                            " ft. "};
  // The first match in list order wins, and its full byte length is returned so that the caller
  // skips the whole separator, 7 for " feat. ".
  for (const char* separator : kSeparators) {
    if (starts_with_folded(text, at, separator)) return std::char_traits<char>::length(separator);
  }
  // A plain slash separates unless it sits between two short capitalised words.
  if (text[at] == '/' && !slash_inside_name(text, at)) return 1;
  return 0;
}

Utf8String trimmed(const Utf8String& text) {
  static const char* const kBlanks[] = {" ", "\t", "\xE3\x80\x80" /* wide space */};
  std::size_t from = 0;
  std::size_t to = text.size();
  bool trimming = true;
  // Repeats until a full pass strips nothing, since blanks of different kinds may alternate: " \t
  // A \t" ends as "A". The length checks keep `to - from` from going below zero.
  while (trimming) {
    trimming = false;
    for (const char* blank : kBlanks) {
      const std::size_t n = std::char_traits<char>::length(blank);
      if (to - from >= n && text.compare(from, n, blank) == 0) {
        from += n;
        trimming = true;
      }
      if (to - from >= n && text.compare(to - n, n, blank) == 0) {
        to -= n;
        trimming = true;
      }
    }
  }
  return text.substr(from, to - from);
}

// For "a/b/c.flac" these give "c.flac" and "a/b"; without a slash, the whole path and an empty
// parent.
Utf8String last_component(const Utf8String& path) {
  const std::size_t slash = path.rfind('/');
  return slash == Utf8String::npos ? path : path.substr(slash + 1);
}

Utf8String parent_of(const Utf8String& path) {
  const std::size_t slash = path.rfind('/');
  return slash == Utf8String::npos ? Utf8String() : path.substr(0, slash);
}

// The tag's values when they agree with the tag's first value as the
// track's facts give it (a disc image's track has its own); else that one.
std::vector<Utf8String> values_of(const std::optional<Utf8String>& first,
                                  const std::vector<Utf8String>& all) {
  // With no first value there are no values at all, whatever `all` holds.
  if (!first) return {};
  if (!all.empty() && all.front() == *first) return all;
  return {*first};
}

// Field and item separators of the stored record; put_text turns any such byte inside a value into
// a space, so decoding splits at the same places.
constexpr char kField = '\x1f';
constexpr char kItem = '\x1e';

void put_text(Utf8String& out, const Utf8String& text) {
  for (const char c : text) out += c == kField || c == kItem ? ' ' : c;
}

// Items are joined by kItem with none at either end, so an empty list and a list of one empty
// string encode alike, and both decode as empty.
void put_list(Utf8String& out, const std::vector<Utf8String>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += kItem;
    put_text(out, items[i]);
  }
}

// Always returns at least one part: with ';' as separator, "a;b;" gives "a", "b" and an empty last
// part.
std::vector<Utf8String> split_at(const Utf8String& text, char separator) {
  std::vector<Utf8String> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == Utf8String::npos ? end : end - start));
    if (end == Utf8String::npos) return parts;
    start = end + 1;
  }
}

bool parse_number(const Utf8String& text, std::int64_t& value) {
  // At most 18 bytes keeps the value below 10^18, so the accumulation cannot overflow int64; a
  // lone "-" or any non-digit fails.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (text[0] == '-') value = -value;
  return true;
}

}  // namespace

Utf8String encode_catalog_facts(const CatalogFacts& facts) {
  Utf8String out;
  put_text(out, facts.title);
  out += kField;
  put_list(out, facts.artists);
  out += kField;
  put_text(out, facts.album);
  out += kField;
  put_text(out, facts.album_artist);
  out += kField;
  put_text(out, facts.composer);
  out += kField;
  put_list(out, facts.genres);
  // The six numbers follow the six text fields, each after its own kField, for twelve fields in
  // all; booleans are written as 0 or 1.
  for (const std::int64_t number :
       {std::int64_t{facts.year}, std::int64_t{facts.disc}, std::int64_t{facts.number},
        facts.duration_ms, std::int64_t{facts.lossless}, std::int64_t{facts.compilation}}) {
    out += kField;
    out += std::to_string(number);
  }
  return out;
}

bool decode_catalog_facts(const Utf8String& bytes, CatalogFacts& facts) {
  const std::vector<Utf8String> fields = split_at(bytes, kField);
  // Any other count rejects the whole record, and `facts` is left untouched until all six numbers
  // have parsed.
  if (fields.size() != 12) return false;
  std::int64_t numbers[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (!parse_number(fields[6 + i], numbers[i])) return false;
  }
  // An empty field is an empty list, not a list holding one empty name.
  const auto list = [](const Utf8String& text) {
    return text.empty() ? std::vector<Utf8String>{} : split_at(text, kItem);
  };
  facts = CatalogFacts{};
  facts.title = fields[0];
  facts.artists = list(fields[1]);
  facts.album = fields[2];
  facts.album_artist = fields[3];
  facts.composer = fields[4];
  facts.genres = list(fields[5]);
  facts.year = static_cast<int>(numbers[0]);
  facts.disc = static_cast<int>(numbers[1]);
  facts.number = static_cast<int>(numbers[2]);
  facts.duration_ms = numbers[3];
  // Any nonzero number reads as true.
  facts.lossless = numbers[4] != 0;
  facts.compilation = numbers[5] != 0;
  return true;
}

std::vector<Utf8String> split_artists(const std::vector<Utf8String>& values) {
  std::vector<Utf8String> names;
  std::set<Utf8String> seen;
  // Pieces are trimmed and empty ones dropped; a name whose fold_text form was already seen is
  // skipped, so the first spelling and first-seen order are kept.
  const auto add = [&](const Utf8String& piece) {
    Utf8String name = trimmed(piece);
    if (!name.empty() && seen.insert(fold_text(name)).second) names.push_back(std::move(name));
  };
  for (const Utf8String& value : values) {
    std::size_t start = 0;
    // Scans byte by byte; at each separator the piece before it is added and scanning resumes
    // after the whole separator, so "A feat. B;C" gives "A", "B" and "C".
    for (std::size_t at = 0; at < value.size();) {
      const std::size_t n = separator_at(value, at);
      if (n == 0) {
        ++at;
        continue;
      }
      add(value.substr(start, at - start));
      at += n;
      start = at;
    }
    // The piece after the last separator, or the whole value when there is none.
    add(value.substr(start));
  }
  return names;
}

CatalogFacts catalog_facts(const TrackInfo& info) {
  CatalogFacts facts;
  // Title and composer are kept as tagged; album and album artist are trimmed, so grouping
  // compares them without stray blanks; genres are split like artists.
  facts.title = info.title.value_or("");
  facts.artists = split_artists(values_of(info.artist, info.artists));
  facts.album = trimmed(info.album.value_or(""));
  facts.album_artist = trimmed(info.album_artist.value_or(""));
  facts.composer = info.composer.value_or("");
  facts.genres = split_artists(values_of(info.genre, info.genres));
  facts.year = info.year.value_or(0);
  // Negative disc, track and duration become 0; a disc of 0 sends disc_of_track to the folder
  // name.
  facts.disc = std::max(info.disc.value_or(0), 0);
  facts.number = std::max(info.track.value_or(0), 0);
  facts.duration_ms = std::max<std::int64_t>(info.duration_ms.value_or(0), 0);
  facts.lossless = info.lossless.value_or(false);
  facts.compilation = info.compilation;
  return facts;
}

int disc_of_folder(const Utf8String& folder_name) {
  const Utf8String name = fold_text(folder_name);
  std::size_t at = 0;
  // The name must start with cd, disc or disk, compared against its fold_text form; 0 means the
  // folder is not a disc folder.
  for (const char* word : {"cd", "disc", "disk"}) {
    if (name.compare(0, std::char_traits<char>::length(word), word) == 0) {
      at = std::char_traits<char>::length(word);
      break;
    }
  }
  if (at == 0) return 0;
  // Blanks, underscores, hyphens and dots may come between word and number, then one to three
  // digits must end the name: "disc_02" gives 2, while "disc", "disc 1234" and "discography" give
  // 0.
  while (at < name.size() &&
         (name[at] == ' ' || name[at] == '_' || name[at] == '-' || name[at] == '.')) {
    ++at;
  }
  if (at == name.size() || name.size() - at > 3) return 0;
  int disc = 0;
  for (; at < name.size(); ++at) {
    if (name[at] < '0' || name[at] > '9') return 0;
    disc = disc * 10 + (name[at] - '0');
  }
  return disc;
}

Utf8String album_folder(const Utf8String& track_path) {
  const Utf8String folder = parent_of(track_path);
  // For "Music/Album/CD2/01.flac" the folder "CD2" is a disc folder, so the album folder is
  // "Music/Album"; otherwise it is the track's own folder.
  if (!folder.empty() && disc_of_folder(last_component(folder)) > 0) return parent_of(folder);
  return folder;
}

int disc_of_track(const Utf8String& track_path, const CatalogFacts& facts) {
  // A disc tag wins, then the folder name, and a track with neither counts as disc 1.
  if (facts.disc > 0) return facts.disc;
  const int from_folder = disc_of_folder(last_component(parent_of(track_path)));
  return from_folder > 0 ? from_folder : 1;
}

Utf8String album_grouping(const Utf8String& track_path, const CatalogFacts& facts) {
  // \x1f cannot occur in a path or a tag the key is made of.
  if (facts.album.empty()) return "d\x1f" + album_folder(track_path) + "\x1f";
  // Keys start with "a" when grouped by album artist and with "d" when grouped by folder, so the
  // two kinds never collide; without an album name the folder alone groups the tracks.
  const Utf8String name = fold_text(facts.album);
  if (!facts.album_artist.empty()) return "a\x1f" + fold_text(facts.album_artist) + "\x1f" + name;
  // A compilation with no album artist groups under kVariousArtists, so its tracks join across
  // folders; an album with neither stays within its folder, keeping same-named albums in different
  // places apart.
  if (facts.compilation) return "a\x1f" + fold_text(kVariousArtists) + "\x1f" + name;
  return "d\x1f" + album_folder(track_path) + "\x1f" + name;
}

AlbumSummary summarize_album(const std::vector<AlbumMember>& members) {
  AlbumSummary album;
  if (members.empty()) return album;
  const AlbumMember& first = members.front();
  // Name and cover come from the first member, so member order decides them; without an album tag,
  // the name is the album folder's last component.
  album.name =
      first.facts.album.empty() ? last_component(album_folder(first.path)) : first.facts.album;
  album.cover = first.path;
  // Starts true and stays so only while every track is lossless; the year keeps the largest seen.
  album.lossless = true;
  std::set<Utf8String> genres;
  std::set<Utf8String> artists;
  std::set<int> discs;
  bool compilation = false;
  bool one_artist = true;
  Utf8String shared;  // the folded first artist every track names so far
  for (const AlbumMember& member : members) {
    const CatalogFacts& facts = member.facts;
    ++album.tracks;
    album.duration_ms += facts.duration_ms;
    album.lossless = album.lossless && facts.lossless;
    album.year = std::max(album.year, facts.year);
    // Counts distinct disc numbers: tags of 1 and 2 plus an untagged track in a "CD3" folder give
    // 3 discs.
    discs.insert(disc_of_track(member.path, facts));
    compilation = compilation || facts.compilation;
    if (album.album_artist.empty()) album.album_artist = facts.album_artist;
    // Genres and artists keep the first spelling of each fold_text form, in first-seen order.
    for (const Utf8String& genre : facts.genres) {
      if (genres.insert(fold_text(genre)).second) album.genres.push_back(genre);
    }
    for (const Utf8String& artist : facts.artists) {
      if (artists.insert(fold_text(artist)).second) album.artists.push_back(artist);
    }
    // Only tracks that name artists take part: one_artist stays true while each one's folded lead
    // artist equals the first one seen.
    if (!facts.artists.empty()) {
      const Utf8String lead = fold_text(facts.artists.front());
      if (shared.empty()) shared = lead;
      one_artist = one_artist && lead == shared;
    }
  }
  album.discs = static_cast<int>(discs.size());
  // With no album artist tag anywhere, a compilation or differing lead artists give
  // kVariousArtists; otherwise the first artist found.
  if (album.album_artist.empty()) {
    if (compilation || !one_artist) {
      album.album_artist = kVariousArtists;
    } else if (!album.artists.empty()) {
      album.album_artist = album.artists.front();
    }
  }
  return album;
}

Utf8String searchable(const std::vector<Utf8String>& fields) {
  // Three runs of the same fields (folded text, its pinyin form and its initials), with fields
  // joined by kField within a run and runs joined by kItem, the layout search_rank splits on.
  Utf8String runs[3];
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const SearchForms forms = search_forms(fields[i]);
    if (i > 0) {
      for (Utf8String& run : runs) run += kField;
    }
    put_text(runs[0], forms.folded);
    runs[1] += forms.pinyin;
    runs[2] += forms.initials;
  }
  return runs[0] + kItem + runs[1] + kItem + runs[2];
}

std::int64_t catalog_id(const Utf8String& key) {
  std::uint64_t hash = fnv1a_64(key);
  // Kept positive, so that ids read the same as SQLite integers and as text.
  hash &= 0x7fffffffffffffffULL;
  // A zero hash maps to 1, so no key gets id 0.
  return hash == 0 ? 1 : static_cast<std::int64_t>(hash);
}

Utf8String name_identity(const Utf8String& name) { return fold_text(name); }

SearchTerms search_terms(const Utf8String& query) {
  SearchTerms terms;
  // Kept text holds no separator of its own (put_text): nor does a query.
  for (const char c : fold_text(query)) {
    terms.folded += c == kField || c == kItem ? ' ' : c;
  }
  // Blanks at either end are no part of what is looked for.
  const std::size_t first = terms.folded.find_first_not_of(' ');
  // "  ab c " becomes "ab c", keeping its inner blank; a query of blanks alone gives empty terms.
  terms.folded = first == Utf8String::npos
                     ? Utf8String()
                     : terms.folded.substr(first, terms.folded.find_last_not_of(' ') - first + 1);
  // The compact form, with spaces removed ("ab c" gives "abc"), is made only when may_be_pinyin
  // accepts the query, and is matched against the pinyin and initials runs.
  if (may_be_pinyin(query)) {
    for (const char c : terms.folded) {
      if (c != ' ') terms.compact += c;
    }
  }
  return terms;
}

namespace {

// The rank of `query` within one run of fields: each place it is found is
// looked at, and whether a field starts or ends there (the query holds no
// separator, so no find spans two fields).
int rank_in_run(std::string_view run, const Utf8String& query) {
  // Each place the first byte is, then the rest compared.
  const auto next = [&](std::size_t from) -> std::size_t {
    while (from + query.size() <= run.size()) {
      const void* at = std::memchr(run.data() + from, query[0], run.size() - from);
      if (at == nullptr) break;
      from = static_cast<std::size_t>(static_cast<const char*>(at) - run.data());
      // A first byte found too close to the end cannot start a match.
      if (from + query.size() > run.size()) break;
      // The last byte first: most places that share the first differ there.
      const std::size_t last = query.size() - 1;
      // A one-byte query needs no further check; otherwise memcmp covers bytes 1 to last-1, the
      // last having matched already.
      if (last == 0 || (run[from + last] == query[last] &&
                        std::memcmp(run.data() + from + 1, query.data() + 1, last - 1) == 0)) {
        return from;
      }
      ++from;
    }
    return std::string_view::npos;
  };
  // Ranks are 0 when the query is a whole field (returned at once), 1 when it starts a field, 2
  // when it is found only inside one, and -1 when it is absent. For "ab" in the run "xab|abc" (|
  // standing for kField), the find at 1 gives 2, then the find at 4 starts a field and gives 1.
  int best = -1;
  for (std::size_t at = next(0); at != std::string_view::npos; at = next(at + 1)) {
    const bool starts = at == 0 || run[at - 1] == kField;
    const std::size_t after = at + query.size();
    if (starts && (after == run.size() || run[after] == kField)) return 0;
    if (starts) {
      best = 1;
    } else if (best < 0) {
      best = 2;
    }
  }
  return best;
}

}  // namespace

int search_rank(std::string_view text, const SearchTerms& terms) {
  const std::size_t pinyin_at = text.find(kItem);
  const std::size_t initials_at =
      pinyin_at == Utf8String::npos ? Utf8String::npos : text.find(kItem, pinyin_at + 1);
  // Text without both run separators is not a searchable record and never matches.
  if (initials_at == Utf8String::npos) return -1;
  int best = -1;
  const auto better = [&best](int rank) {
    if (rank >= 0 && (best < 0 || rank < best)) best = rank;
  };
  // The folded query is ranked in the first run; the compact form is tried on the pinyin and
  // initials runs only when no whole-field match was found already, and the lowest rank wins.
  if (!terms.folded.empty()) better(rank_in_run(text.substr(0, pinyin_at), terms.folded));
  if (!terms.compact.empty() && best != 0) {
    better(rank_in_run(text.substr(pinyin_at + 1, initials_at - pinyin_at - 1), terms.compact));
    better(rank_in_run(text.substr(initials_at + 1), terms.compact));
  }
  return best;
}
