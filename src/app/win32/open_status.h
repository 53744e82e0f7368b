#pragma once
#include <string>

// "TessavinServer.exe --status", the Start menu's "Tessavin Server status":
// opens the status page of the running service in the default browser, on
// the port its service_port.txt names, and ends. It starts no service.

// True when the command line asks for the status page.
bool asks_for_status_page(const wchar_t* command_line);

// The digits at the start of `text` as a port; 0 when there are none or too many.
unsigned port_in(const std::string& text);

// Opens the page; 0 when the browser was asked to, 1 otherwise.
int open_status_page();
