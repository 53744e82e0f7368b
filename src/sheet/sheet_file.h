#pragma once
// A .cue file beside disc images, read as text of whatever encoding the
// ripper's system wrote it in.
#include "sheet/cue_sheet.h"
#include "text/strings.h"

// The name ends in ".cue", in any case.
bool is_sheet_name(const WideString& name);

// Reads and parses the sheet at `full_path`. Only a .cue file is opened, by
// the name asked for and by the real name of the file that name opened (a
// link may carry any name); one larger than kMaxCueSheetBytes is not read.
// The text is decoded as lyrics are: a byte-order mark, valid UTF-8, then
// the detector. False when it cannot be read or parsed.
bool read_sheet_file(const WideString& full_path, CueSheet& sheet);
