// The e2e probe: a program that the scripts of the test archives start as
// Setup or Presetup. It appends to "<its own path>.log" (or to the file
// that VEK_PROBE_LOG names) one line each for
// its command line, its current folder and the names in that folder, so
// that the test sees what it was given and when it ran.
//
// "vek-probe.exe --text-area" writes instead the text of the start dialog's
// text area (the log of a run that stopped with errors) into that file.
#include <windows.h>

#include <cstring>

namespace {

void Put(HANDLE file, const char* text) {
  DWORD written;
  WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
}

// The text of control 103 of the start dialog, read across the process
// boundary; false when there is no such dialog.
bool PutTextArea(HANDLE file) {
  HWND dialog = FindWindowA(nullptr, "Zolbex self-extracting archive");
  HWND area = dialog != nullptr ? GetDlgItem(dialog, 103) : nullptr;
  if (area == nullptr) return false;
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(area, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 10000, &length)) return false;
  char* text = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length + 1));
  if (text == nullptr) return false;
  DWORD_PTR got = 0;
  SendMessageTimeoutA(area, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 10000, &got);
  Put(file, text);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  char path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  strcpy(path + n, ".log");
  DWORD named = GetEnvironmentVariableA("VEK_PROBE_LOG", path, MAX_PATH);
  if (named == 0 || named >= MAX_PATH) strcpy(path + n, ".log");
  HANDLE log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 2;
  if (argc > 1 && strcmp(argv[1], "--text-area") == 0) {
    bool found = PutTextArea(log);
    CloseHandle(log);
    return found ? 0 : 1;
  }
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
