#pragma once
// The bytes of a reparse point, as FSCTL_GET_REPARSE_POINT hands them out
// and FSCTL_SET_REPARSE_POINT takes them: a junction ("mount point") or a
// symbolic link. Plain bytes in and out, so that the layout is tested where
// no file system makes junctions.
#include <string>

#include "text/strings.h"

// The target a junction or symbolic link names, in the form a user knows
// ("D:\Music", "\\nas\music"); empty for any other kind or a buffer that is
// cut short or inconsistent.
WideString reparse_target(const std::string& data);

// The reparse data of a junction to the absolute directory `target`
// ("D:\Music" or "\\server\share\folder"); empty when the target is not
// absolute or too long for a reparse point.
std::string junction_data(const WideString& target);
