// Win32 backend: process-level services.
#include "platform/system.h"

#include "platform/win32/windows_api.h"

#include <climits>

static DWORD Room(size_t size) { return size > size_t(UINT_MAX) ? UINT_MAX : DWORD(size); }

uint32_t TickCount() { return GetTickCount(); }

bool ModuleFileName(char* out, size_t size) {
  if (size == 0) return false;
  DWORD n = GetModuleFileNameA(nullptr, out, Room(size));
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
  if (n == 0 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool SetCurrentDir(const char* path) { return SetCurrentDirectoryA(path) != FALSE; }

bool GetTempDir(char* out, size_t size) {
  if (size == 0) return false;
  DWORD n = GetTempPathA(Room(size), out);
  if (n == 0 || n >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

void LoadStringResource(uint32_t id, char* out, size_t size) {
  if (size == 0) return;
  out[0] = 0;
  int room = size > size_t(INT_MAX) ? INT_MAX : int(size);
  if (LoadStringA(GetModuleHandleA(nullptr), id, out, room) <= 0) out[0] = 0;
}

uint32_t LastError() { return GetLastError(); }

void SetLastErrorValue(uint32_t value) { SetLastError(value); }

void ExitProcessWith(int code) { ExitProcess(UINT(code)); }
