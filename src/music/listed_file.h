#pragma once
// The files the music routes may open: only the kinds the tree lists, judged
// by the name asked for and by the file actually opened. Nothing here knows
// of HTTP, so the track readers use it as the routes do.
#include "service/platform.h"

// The file's own name, after the last separator, has a kind the tree lists.
bool is_listed_kind(const WideString& full_path);

// Opens a resolved file for reading when it is of a kind the tree lists, by
// the name asked for and by the real name of the file that name opened;
// kNoFile when either is not, when the real name cannot be told, or when the
// file cannot be opened. A link in the music directory may lead anywhere on
// the disk, the resolution does not follow links, and a Windows short name
// may stand for a longer one of another kind, so nothing but the listed
// kinds is ever served.
FileHandle open_listed_file(const WideString& full_path, DeleteSharing sharing);
