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

// Title, artists, album, genre and composer that came from text a tag
// declares as ISO-8859-1 (ID3v1, ID3v2 Latin-1 frames, RIFF INFO), decoded
// again in the code page all of that text together fits (legacy_page).
void read_legacy_page_texts(const TaggedFile& tagged, TrackInfo& info);

// An MP3's exact count of sample frames when its LAME header records the
// encoder's delay and padding; nullopt otherwise.
std::optional<std::uint64_t> lame_sample_frames(const TaggedFile& tagged);

// The tracks of a FLAC file's CD-DA CUESHEET metadata block as the text of a
// CUE sheet (no titles); empty when it has none that can be used.
Utf8String flac_cuesheet_text(const TaggedFile& tagged);
