#pragma once
// The answers of the catalog's routes, read from the library's index in one
// consistent view after waiting for the walk as a library call does. Each
// starts with the walk's state and the index's generation:
//   albums   {"scan","generation","total","offset","albums":[album...]}
//   album    {"scan","generation","album":album,"tracks":[track...]}
//   artists  {"scan","generation","total","offset","letters":[{"letter","artists":[artist...]}]}
//   artist   {"scan","generation","artist":artist,"total","offset","albums":[album...]}
//   genres   {"scan","generation","total","offset","genres":[{"id","name","albums","tracks"}]}
//   years    {"scan","generation","total","offset","years":[{"year","albums","tracks"}]}
//   search   {"scan","generation","query","offset","totals":{"artists","albums","tracks"},
//             "artists":[artist...],"albums":[album...],"tracks":[track...]}
// where an album is {"id","name","albumArtist","year","genres","tracks",
// "discs","durationMs","lossless","cover"}, an artist {"id","name","letter",
// "albums","tracks"}, and a track its object as the library gives it.
#include <memory>

#include "catalog/catalog_query.h"
#include "library/library.h"

enum class CatalogList { albums, album, artists, artist, genres, years, search };

struct CatalogAnswer {
  int status = 0;
  Utf8String body;
};

// 404 for an album or artist that is not in the index, 400 for one asked
// for without an id; else the library's status (200, 202 while a walk runs,
// 500 when it failed) with what the index holds.
CatalogAnswer answer_catalog(const std::shared_ptr<Library>& library, CatalogList list,
                             const CatalogQuery& query);
