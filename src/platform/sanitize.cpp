// Validity of names and the safe part of archived paths.
#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"

bool IsValidName(const char* name) {
  if (name[0] == 0) return false;
  for (const char* p = name; *p != 0; p = NextChar(p)) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || strchr("?*<>|\"", c) != nullptr) return false;
    if (c == ':' && p - name >= 2) return false;
  }
  return true;
}

void ReplaceInvalidChars(char* name, bool strict) {
  const char* invalid = strict ? "?*<>|\"" : "?*";
  for (char* p = name; *p != 0; p = const_cast<char*>(NextChar(p))) {
    unsigned char c = static_cast<unsigned char>(*p);
    // A colon past the drive would name an alternate data stream.
    if (strchr(invalid, c) != nullptr || (strict && c < 32) || (c == ':' && p - name >= 2)) *p = '_';
  }
}

namespace {

template <typename C>
bool IsSeparator(C c) {
  return c == '\\' || c == '/';
}

template <typename C>
size_t Length(const C* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// The byte (or unit) logic shared by the narrow and wide forms.
template <typename C>
const C* SafePart(const C* path) {
  // Nothing before the last "\..\" may be kept: it climbs out.
  const C* start = path;
  for (const C* p = path; *p != 0; p++)
    if (IsSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsSeparator(p[3])) start = p + 4;
  for (;;) {
    if (*start == 0) break;
    const C* p = start;
    if (p[0] != 0 && p[1] == ':') p += 2;  // drive
    if (p[0] == '\\' && p[1] == '\\') {    // \\server\share\ prefix
      const C* server = p + 2;
      const C* first = server;
      while (*first != 0 && *first != '\\') first++;
      if (*first != 0) {
        const C* second = first + 1;
        while (*second != 0 && *second != '\\') second++;
        if (*second != 0) p = second + 1;
      }
    }
    // A leading run of dots and separators goes up to its last separator,
    // so ".x" keeps its dot and "..." stays as it is.
    const C* lastSeparator = nullptr;
    for (const C* q = p; *q == '.' || IsSeparator(*q); q++)
      if (IsSeparator(*q)) lastSeparator = q;
    if (lastSeparator != nullptr) p = lastSeparator + 1;
    if (p == start) break;
    start = p;
  }
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

template <typename C>
void CopyOut(const C* from, C* out) {
  C scratch[kNameSize];
  size_t n = Length(from);
  if (n > size_t(kNameSize - 1)) n = kNameSize - 1;
  memcpy(scratch, from, n * sizeof(C));
  memcpy(out, scratch, n * sizeof(C));
  out[n] = 0;
}

}  // namespace

const char* SanitizedName(const char* path, char* out) {
  const char* safe = SafePart(path);
  if (out != nullptr) CopyOut(safe, out);
  return safe;
}

const wchar16* SanitizedNameW(const wchar16* path, wchar16* out) {
  const wchar16* safe = SafePart(path);
  if (out != nullptr) CopyOut(safe, out);
  return safe;
}
