// Win32 backend: heap memory, code pages, comparison and formatting.
#include "platform/win32/windows_api.h"

#include <climits>
#include <cstring>

#include "platform/os.h"
#include "platform/paths.h"
#include "platform/text.h"

void* MemAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void* MemAllocZeroed(size_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }

void MemFree(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void* MemRealloc(void* block, size_t size) {
  if (block == nullptr) return MemAlloc(size);
  return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

void InitLeadByteTable() {
  CPINFO info;
  leadBytes.multiByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int i = 0; i < 256; i++) leadBytes.lead[i] = IsDBCSLeadByte(BYTE(i)) != FALSE;
}

static int Room(size_t size) { return size > size_t(INT_MAX) ? INT_MAX : int(size); }

bool NarrowToWide(const char* src, wchar16* dst, size_t dstUnits) {
  if (dstUnits == 0) return false;
  if (MultiByteToWideChar(CP_ACP, 0, src, -1, reinterpret_cast<wchar_t*>(dst), Room(dstUnits)) != 0) return true;
  dst[0] = 0;  // never a cut-off name
  return false;
}

bool WideToNarrow(const wchar16* src, char* dst, size_t dstBytes) {
  if (dstBytes == 0) return false;
  if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(src), -1, dst, Room(dstBytes), nullptr,
                          nullptr) != 0)
    return true;
  dst[0] = 0;
  return false;
}

// The buffer forms convert one byte for one byte, in place if need be, and
// never past a name buffer.
void OemToAnsi(const char* src, char* dst) {
  DWORD length = DWORD(strnlen(src, kNameSize - 1));
  OemToCharBuffA(src, dst, length);
  dst[length] = 0;
}

void AnsiToOem(const char* src, char* dst) {
  DWORD length = DWORD(strnlen(src, kNameSize - 1));
  CharToOemBuffA(src, dst, length);
  dst[length] = 0;
}

char ToUpperOem(char c) {
  char ansi;
  OemToCharBuffA(&c, &ansi, 1);
  ansi = char(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t(BYTE(ansi))))));
  char oem;
  CharToOemBuffA(&ansi, &oem, 1);
  return oem;
}

unsigned char OsCharUpper(unsigned char c) {
  if (c == 0) return 0;
  return BYTE(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t(c)))));
}

int OsCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  if (lengthA == 0 || lengthB == 0) return lengthA == lengthB ? 0 : (lengthA == 0 ? -1 : 1);
  int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lengthA, b, lengthB);
  return result == 0 ? -1 : result - 2;
}

int FormatV(char* dst, size_t dstSize, const char* format, va_list args) {
  if (dstSize == 0) return 0;
  // The system formatter writes at most 1024 bytes with the terminator.
  char line[1025];
  int n = wvsprintfA(line, format, args);
  if (n < 0) n = 0;
  if (n > 1023) n = 1023;
  line[n] = 0;
  if (size_t(n) >= dstSize) n = int(dstSize - 1);
  memcpy(dst, line, size_t(n));
  dst[n] = 0;
  return n;
}

void GetFullPath(const char* name, char* out) {
  char full[kNameSize];
  char* filePart;
  DWORD n = GetFullPathNameA(name, kNameSize, full, &filePart);
  if (n != 0 && n < DWORD(kNameSize)) {
    memcpy(out, full, n + 1);
  } else if (out != name) {
    StrCopyBounded(out, name, kNameSize);
  }
}
