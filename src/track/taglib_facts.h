#pragma once
// Inside the TagLib adapter: the facts of a file it opened.
#include "track/taglib_file.h"
#include "track/track_info.h"

// Title, artists, album, genre, composer, track and disc numbers, year.
void read_tags(const TagLib::PropertyMap& map, TrackInfo& info);
// ReplayGain, from the property map or where MP4 and ASF keep it instead.
void read_gains(const TaggedFile& tagged, const TagLib::PropertyMap& map, TrackInfo& info);
// Length, bit rate, sample rate, channels, codec and sample size.
void read_properties(const TaggedFile& tagged, TrackInfo& info);
