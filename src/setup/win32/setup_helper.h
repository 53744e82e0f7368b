#pragma once
// The installer's helper, run from the installer's temporary folder: stops
// the copy of the service that runs from the install folder, and starts the
// installed copy and waits until it answers. NSIS has no way of its own to
// tell one process named TessavinServer.exe from another by where its exe
// lies, nor to speak HTTP to it.
//
//   TessavinSetup.exe stop        INSTALL_DIR
//   TessavinSetup.exe start       INSTALL_DIR
//   TessavinSetup.exe remove-data INSTALL_DIR
//   TessavinSetup.exe link        INSTALL_DIR FOLDER
//   TessavinSetup.exe unlink      INSTALL_DIR NAME
//   TessavinSetup.exe unlink-all  INSTALL_DIR
//   TessavinSetup.exe list-links  INSTALL_DIR LIST_FILE
//
// The exit code is the outcome; the installer's script turns it into words.
#include "text/strings.h"

enum SetupExit : int {
  kSetupDone = 0,         // stop: none left running; start: it answers ping
  kSetupNotStopped = 1,   // stop: a copy from the folder is still running
  kSetupNoFreePort = 2,   // start: it ended with code 1, no port of 17632-17641 was free
  kSetupAnotherCopy = 3,  // start: another copy of this user already runs (from elsewhere)
  kSetupNoAnswer = 4,     // start: it runs but did not answer ping in time
  kSetupNotStarted = 5,   // start: the exe could not be started at all
  kSetupUsage = 6,
  kSetupNotRemoved = 7,        // remove-data, unlink: something could not be deleted
  kSetupFolderMissing = 8,     // link: no folder there, or it cannot be reached
  kSetupFolderLoop = 9,        // link: it holds the install folder, or lies in the music folder
  kSetupLinkNeedsRights = 10,  // link: a share needs a symbolic link, which this user may not make
  kSetupLinkFailed = 11,       // link: no link could be made there
};

// What was seen of the started service at one look.
struct StartLook {
  bool ended = false;           // the process has ended
  unsigned long exit_code = 0;  // its code, once ended
  bool port_file = false;       // service_port.txt exists (it held the guard and bound a port)
  bool answered = false;        // ping on that port answered as the service
};

// The outcome one look settles, or -1 to keep looking. A start that ends
// with code 0 after writing its port file handed over to a self-update, and
// the new build will answer; one that ends with 0 before writing it found
// another instance.
int start_outcome(const StartLook& look);

// Ends every process whose exe is the file `exe` and waits up to
// `wait_ms` for each to end. Processes of that name elsewhere are left alone.
int stop_copies_of(const WideString& exe, unsigned wait_ms);

// Starts `exe` in `directory` and waits up to `wait_ms` for it to answer.
int start_and_wait(const WideString& directory, unsigned wait_ms);

// True when something on 127.0.0.1:port answers GET /api/ping as the service.
bool answers_ping(unsigned port);

// Deletes `directory` and everything in it. A link or junction inside (the
// music folder may hold links to folders elsewhere) is removed itself; what
// it points at is never entered, so music kept elsewhere stays.
int remove_tree(const WideString& directory);

// Makes a junction to `folder` (a symbolic link for a share, or where the
// file system has no junctions) in INSTALL_DIR\data\music, named after the
// folder; a name taken gets " (2)" and so on. A folder linked there already
// is left as it is.
int link_music_folder(const WideString& install_dir, const WideString& folder);

// Removes the link `name` in the music folder; never a real folder, never
// what a link points at.
int unlink_music_folder(const WideString& install_dir, const WideString& name);

// Removes every link and junction directly in the music folder.
int unlink_all_music_folders(const WideString& install_dir);

// Writes the links of the music folder to `list_file`, one
// "name<TAB>target" line each, UTF-16 LE.
int list_music_folders(const WideString& install_dir, const WideString& list_file);
