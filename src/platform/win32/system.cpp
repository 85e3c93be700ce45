// Win32 backend: process-level services.
#include "platform/system.h"

#include "platform/win32/windows_api.h"

#include <climits>

#include "platform/paths.h"

// Clamps a size_t room to what a DWORD can carry, so a large buffer is not wrapped when narrowed.
static DWORD Room(size_t size) { return size > size_t(UINT_MAX) ? UINT_MAX : DWORD(size); }

// Counts milliseconds in 32 bits, so it wraps about every 49.7 days.
uint32_t TickCount() { return GetTickCount(); }

bool ModuleFileName(char* out, size_t size) {
  if (size == 0) return false;
  DWORD n = GetModuleFileNameA(nullptr, out, Room(size));
  // A cut path returns the full room, so n >= size treats it as failure and leaves out empty.
  if (n == 0 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

const char* CommandLine() { return GetCommandLineA(); }

bool SetEnvVar(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != FALSE; }

bool ExpandEnvironment(const char* src, char* dst, size_t dstSize) {
  if (dstSize == 0) return false;
  // The answer counts the terminator, so n == dstSize still fits: a 9-character result needs
  // exactly 10 bytes.
  DWORD n = ExpandEnvironmentStringsA(src, dst, Room(dstSize));
  if (n == 0 || n > dstSize) {
    dst[0] = 0;
    return false;
  }
  return true;
}

bool GetCurrentDir(char* out, size_t size) {
  if (size == 0) return false;
  DWORD n = GetCurrentDirectoryA(Room(size), out);
  // When too small, the answer is the size needed with the terminator: "C:\ab" with size 5 answers
  // 6 and fails.
  if (n == 0 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool SetCurrentDir(const char* path) { return SetCurrentDirectoryA(path) != FALSE; }

bool GetTempDir(char* out, size_t size) {
  if (size == 0) return false;
  // Same convention as GetCurrentDir: n >= size means the path did not fit.
  DWORD n = GetTempPathA(Room(size), out);
  if (n == 0 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

// The string table read straight from the resources, as LoadString does:
// block id / 16 + 1 holds 16 counted UTF-16 strings. Done here so that a
// silent run needs no window-system library.
void LoadStringResource(uint32_t id, char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA((id >> 4) + 1), MAKEINTRESOURCEA(6) /* RT_STRING */);
  if (found == nullptr) return;
  const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
  if (p == nullptr) return;
  const WORD* end = p + SizeofResource(module, found) / sizeof(WORD);
  // Each entry is a length followed by that many units. Entries are skipped until index reaches 0.
  // Id 35 reads block 3 and skips three entries. A block with fewer entries leaves out empty.
  for (uint32_t index = id & 15; p < end; index--) {
    size_t units = *p++;
    if (units > size_t(end - p)) return;  // a block cut short
    if (index == 0) {
      // Three bytes a unit at most, in any code page of the system.
      char text[3 * 1024 + 1];
      // At most 1024 units are converted, matching the text buffer's three bytes a unit.
      int take = int(units < 1024 ? units : 1024);
      int n = take != 0 ? WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(p), take, text,
                                              int(sizeof(text) - 1), nullptr, nullptr)
                        : 0;
      // A failed conversion answers 0, which gives an empty text.
      text[n > 0 ? n : 0] = 0;
      StrCopyBounded(out, text, size);
      return;
    }
    p += units;
  }
}

uint32_t LastError() { return GetLastError(); }

void SetLastErrorValue(uint32_t value) { SetLastError(value); }

// ExitProcess does not return, as the [[noreturn]] declaration needs.
void ExitProcessWith(int code) { ExitProcess(UINT(code)); }
