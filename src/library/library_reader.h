#pragma once
// The reader of the service's own library.
#include "library/library_scan.h"

// A file's tracks through the tag reader, as the info route gives their
// facts: the file itself, or the tracks of a disc image a sheet cuts it into.
bool read_library_track(const TrackSource& source, std::vector<ReadTrack>& tracks);
