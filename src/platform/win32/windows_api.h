#pragma once
// windows.h for the backend, without its compatibility macros that clash
// with names of the program.
#include <windows.h>

#undef OemToAnsi
#undef AnsiToOem
