#pragma once
// Which file of the sheet's own folder a FILE line names. A sheet is read
// only for the folder it lies in: a name that reaches anywhere else (a
// separator, a drive letter, a dot folder) matches nothing, so the sheet is
// passed by, and only files the tree lists as audio can match.
#include <vector>

#include "text/strings.h"

// The entry of `folder_names` (the names in the sheet's folder) that
// `file_name` names: the same name with ASCII letters compared without
// regard to case; else, when none is, the one audio file whose name without
// its extension is the FILE name's without its own (a ripper's "CDImage.wav"
// compressed to "CDImage.ape" afterwards). Empty when none fits, or when two
// fit equally.
WideString match_sheet_image(const Utf8String& file_name,
                             const std::vector<WideString>& folder_names);
