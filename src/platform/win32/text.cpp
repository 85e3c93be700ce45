// Win32 backend: heap memory, code pages, comparison.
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

// Text from one code page to another through UTF-16, as the window
// system's OemToCharBuff and CharToOemBuff do (kernel32 alone: a silent run
// loads no window-system library). At most `length` bytes are written, in
// place if need be; text that does not convert stays as it was, never cut
// off. Answers the length written.
static DWORD Recode(UINT from, UINT to, const char* src, char* dst, DWORD length) {
  WCHAR wide[kNameSize];
  int units = length != 0 ? MultiByteToWideChar(from, 0, src, int(length), wide, kNameSize) : 0;
  int written = units > 0 ? WideCharToMultiByte(to, 0, wide, units, dst, int(length), nullptr, nullptr) : 0;
  if (written > 0) return DWORD(written);
  memmove(dst, src, length);
  return length;
}

void OemToAnsi(const char* src, char* dst) {
  DWORD length = DWORD(strnlen(src, kNameSize - 1));
  dst[Recode(CP_OEMCP, CP_ACP, src, dst, length)] = 0;
}

void AnsiToOem(const char* src, char* dst) {
  DWORD length = DWORD(strnlen(src, kNameSize - 1));
  dst[Recode(CP_ACP, CP_OEMCP, src, dst, length)] = 0;
}

// Upper case of each ANSI byte on its own, as the window system's CharUpper
// gives it for one character; built on first use, a byte without a single
// byte upper case keeps its own.
static const BYTE* UpperAnsi() {
  static BYTE table[256];
  static bool built = false;
  if (!built) {
    for (int i = 0; i < 256; i++) {
      char c = char(i), upper;
      table[i] = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, &c, 1, &upper, 1) == 1 ? BYTE(upper) : BYTE(i);
    }
    built = true;
  }
  return table;
}

char ToUpperOem(char c) {
  char ansi;
  if (Recode(CP_OEMCP, CP_ACP, &c, &ansi, 1) != 1) return c;
  ansi = char(UpperAnsi()[BYTE(ansi)]);
  char oem;
  return Recode(CP_ACP, CP_OEMCP, &ansi, &oem, 1) == 1 ? oem : c;
}

unsigned char OsCharUpper(unsigned char c) { return UpperAnsi()[c]; }

int OsCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  if (lengthA == 0 || lengthB == 0) return lengthA == lengthB ? 0 : (lengthA == 0 ? -1 : 1);
  int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lengthA, b, lengthB);
  return result == 0 ? -1 : result - 2;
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
