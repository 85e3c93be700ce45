// A library of no use but its name and place: the library-search test finds
// it beside the test program, where a planted DLL would lie.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
