// The e2e probe: a program that the scripts of the test archives start as
// Setup or Presetup. It appends to "<its own path>.log" (or to the file
// that VEK_PROBE_LOG names) one line each for
// its command line, its current folder and the names in that folder, so
// that the test sees what it was given and when it ran.
#include <windows.h>

#include <cstring>

namespace {

void Put(HANDLE file, const char* text) {
  DWORD written;
  WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
}

}  // namespace

int main() {
  char path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  strcpy(path + n, ".log");
  DWORD named = GetEnvironmentVariableA("VEK_PROBE_LOG", path, MAX_PATH);
  if (named == 0 || named >= MAX_PATH) strcpy(path + n, ".log");
  HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 2;
  Put(log, "cmdline=");
  Put(log, GetCommandLineA());
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  Put(log, "\ncwd=");
  Put(log, folder);
  Put(log, "\nfiles=");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
      Put(log, found.cFileName);
      Put(log, " ");
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  Put(log, "\n");
  CloseHandle(log);
  return 0;
}
