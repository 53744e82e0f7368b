// The GUI-subsystem entry: no window, no console. One argument is known,
// --status (open_status.h); any other is ignored.
#include <windows.h>

#include "app/host.h"
#include "app/win32/open_status.h"
#include "service/win32/installed_version.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  if (asks_for_status_page(command_line)) return open_status_page();
  // After a self-update the installed exe is a newer build than the one the
  // installer described in Apps & features.
  keep_installed_version_true();
  return service_entry();
}
