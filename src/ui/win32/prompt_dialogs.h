#pragma once
// Shared pieces of the modal prompts the run shows over the start dialog.
#include <windows.h>
// Win16 names that windows.h still maps onto the code-page calls; they
// clash with our own OemToAnsi and AnsiToOem.
#undef OemToAnsi
#undef AnsiToOem

#include "platform/types.h"

// Runs a dialog of the program's resources modally, owned by the start
// dialog; answers what DialogBoxParam answers (0 or -1 when it could not be
// shown).
INT_PTR RunPromptDialog(const char* templateName, DLGPROC procedure, LPARAM parameter);

// value in decimal with the user's thousands separator; out holds at least
// 20 bytes.
void FormatNumber(uint32_t value, char* out);

// The open-file dialog listing files named offerName (when given) and all
// files; name (1024 bytes) holds the initial and then the chosen name.
bool BrowseForFile(HWND owner, const char* title, char* name, const char* offerName);
