#pragma once
// One track of a disc image, found from the image's resolved path and the
// track's number, as the routes that take a track path need it.
#include "sheet/disc_image.h"

// Reads the image's facts and its sheet, and gives the track numbered
// `number`. False when the image is not an audio file that can be read, no
// sheet cuts it, or the sheet has no such track inside it.
bool read_disc_track(const WideString& image_full_path, int number, DiscTrack& track);

// The sheet of an image, for a caller that has the image's length from
// elsewhere (the decoder): a .cue file of its folder first, else the sheet
// in its tags, which are read only then.
bool find_sheet_of_image(const WideString& image_full_path, ImageSheet& found);
