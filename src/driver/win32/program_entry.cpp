/*
 * Process entry point that ignores WinMain's arguments and ends the process with RunSfx's result.
 */
#include <windows.h>

#include "driver/win32/sfx_driver.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  ExitProcess(static_cast<UINT>(RunSfx()));
}
