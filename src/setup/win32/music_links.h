#pragma once
// The folders a user brings into the music folder from the installer: each
// becomes a junction (a directory link on a share) inside
// INSTALL_DIR\data\music, named after the folder. The naming rules are plain
// functions; the file system work is in music_links.cpp.
#include <functional>
#include <vector>

#include "text/strings.h"

struct MusicLink {
  WideString name;    // the entry in the music folder
  WideString target;  // what it names; empty when the system cannot tell
};

// The file system calls of the links' work: Windows' own by default; tests
// put a fake in, since Wine makes neither junctions nor directory links.
struct LinkSystemOps {
  // A folder, links followed, and reachable now.
  bool (*is_folder)(const WideString& path);
  // Anything at all bears that name (a dangling link included).
  bool (*name_taken)(const WideString& path);
  bool (*create_directory)(const WideString& path);
  // The links and junctions directly inside `folder`.
  std::vector<MusicLink> (*links_in)(const WideString& folder);
  // False when no junction can be made there (the file system has none).
  bool (*make_junction)(const WideString& link, const WideString& target);
  // 0 when made; else the system's error (ERROR_PRIVILEGE_NOT_HELD, ...).
  unsigned long (*make_symbolic_link)(const WideString& link, const WideString& target);
  // Removes the link itself, only when the system reads it as a link.
  bool (*remove_link)(const WideString& path);
};

const LinkSystemOps& link_system();
// Installs `ops`, or Windows' own again for nullptr. Tests only.
void set_link_system(const LinkSystemOps* ops);

// The name a link to `folder` gets: its last component ("D:\Music" ->
// "Music"), the share for a bare share ("\\nas\music" -> "music"), the
// drive letter for a drive's root ("E:\" -> "E").
WideString link_name_for(const WideString& folder);

// `name`, or "name (2)", "name (3)" ... : the first that `taken` refuses.
WideString unused_name(const WideString& name, const std::function<bool(const WideString&)>& taken);

// True when `inner` is `outer` or lies below it, letters compared without
// regard to case as Windows compares them.
bool folder_contains(const WideString& outer, const WideString& inner);

// True for "\\server\share..." paths.
bool is_network_path(const WideString& folder);
