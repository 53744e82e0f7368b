#pragma once
// What the library's catalog answers: albums, artists, genres and years as
// the index sums them up from the tracks, read through the library's
// database seam.
#include <cstdint>
#include <optional>

#include "text/strings.h"

// A window of a list: skip `offset` rows, give at most `limit`.
struct RowWindow {
  std::uint64_t offset = 0;
  std::uint64_t limit = 100;
};

enum class AlbumSort { name, artist, year, added, random };

struct AlbumFilter {
  AlbumSort sort = AlbumSort::name;
  std::int64_t artist = 0;  // 0: any; else albums that credit this artist
  std::int64_t genre = 0;   // 0: any
  std::optional<int> year;  // 0 is albums without a year
  std::uint32_t seed = 0;   // the order of AlbumSort::random
  RowWindow window;
};

struct AlbumRow {
  std::int64_t id = 0;
  Utf8String name;
  Utf8String album_artist;
  int year = 0;
  Utf8String genres;  // a JSON array of strings
  int tracks = 0;
  int discs = 0;
  std::int64_t duration_ms = 0;
  bool lossless = false;
  Utf8String cover;  // the audio file whose cover stands for the album
};

struct ArtistRow {
  std::int64_t id = 0;
  Utf8String name;
  char letter = '#';
  std::int64_t albums = 0;
  std::int64_t tracks = 0;
};

// A genre (id and name) or a year (year), with its counts.
struct TallyRow {
  std::int64_t id = 0;
  Utf8String name;
  int year = 0;
  std::int64_t albums = 0;
  std::int64_t tracks = 0;
};

// A query as it is matched: folded, and as pinyin letters when it may be
// pinyin ("deng li jun" -> "denglijun"; else empty). Nothing to match in
// either lists everything.
struct SearchTerms {
  Utf8String folded;
  Utf8String compact;
};
