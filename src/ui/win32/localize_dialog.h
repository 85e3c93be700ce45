#pragma once
// What every dialog procedure of the stub passes its messages through
// first: right-to-left mirroring, translation and scaling from the message
// catalogue.
#include <windows.h>
#undef OemToAnsi
#undef AnsiToOem

// Acts on WM_SETFONT (mirroring) and WM_INITDIALOG (LocalizeDialog) only.
void LocalizeDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const char* dialogName);
void LocalizeDialog(HWND dialog, const char* dialogName);
// At start-up, after the catalogue is loaded: right-to-left when the
// program carries a dialog resource "RTL" or the catalogue asks for it.
void DecideDirection();
