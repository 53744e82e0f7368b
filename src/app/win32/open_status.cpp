/*
 * Reads the port the running service wrote to service_port.txt beside the executable, builds a
 * loopback URL from it and asks the shell to open that URL in the default browser. It falls back
 * to a fixed port when the file is missing or holds no usable port.
 */
#include "app/win32/open_status.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "service/paths.h"
#include "service/win32/wide.h"
#include "text/utf.h"

// A plain substring search, so "--status" anywhere in the command line counts, even inside a
// longer argument such as "--statusx".
bool asks_for_status_page(const wchar_t* command_line) {
  return command_line != nullptr &&
         std::wstring(command_line).find(L"--status") != std::wstring::npos;
}

unsigned port_in(const std::string& text) {
  unsigned port = 0;
  for (const char c : text) {
    // Stops at the first non-digit, so a file holding "8080\r\n" still gives 8080.
    if (c < '0' || c > '9') break;
    port = port * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so "65536" gives 0, and the value never grows far enough to wrap
    // around.
    if (port > 65535) return 0;
  }
  return port;
}

int open_status_page() {
  const WideString file = join_path(module_directory(), u"service_port.txt");
  std::string text;
  const HANDLE handle = CreateFileW(wide(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    // Sixteen bytes hold any port and its line ending. Longer contents are cut off, which is
    // harmless because port_in reads only the leading digits.
    char buffer[16];
    DWORD got = 0;
    if (ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
    CloseHandle(handle);
  }
  unsigned port = port_in(text);
  // Before the first start there is no port file; the first port is the
  // one a lone service takes.
  if (port == 0) port = 17632;
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port) + L"/";
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32.
  return result > 32 ? 0 : 1;
}
