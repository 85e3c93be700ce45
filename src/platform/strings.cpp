// Byte-string primitives, double-byte-aware searches and comparisons.
#include <cstring>

#include "platform/os.h"
#include "platform/paths.h"

// Filled by InitLeadByteTable from the ANSI code page: multiByte is set when a character can take
// more than one byte, and lead[b] says whether byte b starts a double-byte character.
LeadByteTable leadBytes;

// Steps with NextChar rather than byte by byte. Searching for the terminator (c == 0) answers its
// position, as strchr does; any other absent character gives null.
const char* FindCharDbcs(const char* s, char c) {
  for (; *s != 0; s = NextChar(s))
    if (*s == c) return s;
  return c == 0 ? s : nullptr;
}

// Keeps the last match seen; a search for the terminator answers the terminator itself.
const char* FindLastCharDbcs(const char* s, char c) {
  const char* found = nullptr;
  for (; *s != 0; s = NextChar(s))
    if (*s == c) found = s;
  return c == 0 ? s : found;
}

// Unlike strncpy, nothing is padded: bytes after a copied terminator stay untouched, and no
// terminator is added when n bytes run out first.
char* StrCopyN(char* dst, const char* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

// Always terminates, cutting src to dstSize - 1 bytes; memmove lets src and dst overlap. With
// dstSize 4, "hello" becomes "hel".
void StrCopyBounded(char* dst, const char* src, size_t dstSize) {
  if (dstSize == 0) return;
  size_t n = strnlen(src, dstSize - 1);
  memmove(dst, src, n);
  dst[n] = 0;
}

// Stops at the first non-digit, so an empty or non-numeric text gives 0; a value past 4294967295
// wraps as unsigned arithmetic does.
uint32_t ParseDecimal(const char* s) {
  uint32_t value = 0;
  for (; IsDigit(*s); s++) value = value * 10 + uint32_t(*s - '0');
  return value;
}

// Answers only 0 (equal) or -1, never a positive value, so the result tells equality and not
// order.
int StrEqual(const char* a, const char* b) { return strcmp(a, b) == 0 ? 0 : -1; }

int StrEqualN(const char* a, const char* b, size_t n) { return strncmp(a, b, n) == 0 ? 0 : -1; }

int MemEqual(const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0 ? 0 : -1; }

int CompareNoCase(const char* a, const char* b) {
  return OsCompareNoCase(a, int(strlen(a)), b, int(strlen(b)));
}

int CompareNoCaseN(const char* a, const char* b, int n) {
  // Never read past a terminator, whatever n says.
  if (n <= 0) return 0;
  return OsCompareNoCase(a, int(strnlen(a, size_t(n))), b, int(strnlen(b, size_t(n))));
}

int Format(char* dst, size_t dstSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = FormatV(dst, dstSize, format, args);
  va_end(args);
  return length;
}
