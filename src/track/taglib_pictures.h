#pragma once
// Inside the TagLib adapter: what a file it opened embeds.
#include <string>

#include "track/taglib_file.h"

// The front cover's bytes, else the first picture's; false when none.
bool embedded_picture(const TaggedFile& tagged, std::string& bytes);
// The first lyrics as UTF-8, and the encoding the tag kept them in.
bool embedded_lyrics(const TaggedFile& tagged, Utf8String& text, Utf8String& encoding);
// The same with the file's property map already made.
bool embedded_lyrics(const TaggedFile& tagged, const TagLib::PropertyMap& map, Utf8String& text,
                     Utf8String& encoding);
