// Taking names apart: folder, name, extension, drive and share roots.
#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"

const char* NamePart(const char* path) {
  const char* after = nullptr;
  // NextChar steps whole multibyte characters, so a trail byte equal to a separator is not taken
  // for one.
  for (const char* p = path; *p != 0; p = NextChar(p))
    if (IsPathSeparator(*p)) after = p + 1;
  if (after != nullptr) return after;
  // "X:" counts as a drive only if its first byte does not start a multibyte character; "C:foo"
  // gives "foo".
  bool singleByteFirst = !(leadBytes.multiByte && leadBytes.lead[static_cast<unsigned char>(path[0])]);
  if (path[0] != 0 && path[1] == ':' && singleByteFirst) return path + 2;
  return path;
}

char* NamePart(char* path) { return const_cast<char*>(NamePart(static_cast<const char*>(path))); }

const wchar16* NamePartW(const wchar16* path) {
  size_t n = WideLength(path);
  for (size_t i = n; i > 0; i--)
    if (IsPathSeparator(path[i - 1])) return path + i;
  if (path[0] != 0 && path[1] == ':') return path + 2;
  return path;
}

wchar16* NamePartW(wchar16* path) { return const_cast<wchar16*>(NamePartW(static_cast<const wchar16*>(path))); }

// The start of the last character, or path itself when it is empty.
const char* LastCharPos(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != 0; p = NextChar(p)) last = p;
  return last;
}

// Only the name part is searched, so a dot in a folder name does not count.
const char* ExtensionPart(const char* path) {
  return FindLastCharDbcs(NamePart(path), '.');
}

bool HasExtension(const char* path, const char* ext) {
  const char* dot = ExtensionPart(path);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

void FolderPart(const char* path, char* out) {
  // Keeps the trailing separator and cuts at kNameSize - 1 bytes.
  size_t n = size_t(NamePart(path) - path);
  if (n > size_t(kNameSize - 1)) n = kNameSize - 1;
  memmove(out, path, n);
  out[n] = 0;
}

void StripNamePart(char* path) {
  size_t cut = size_t(NamePart(path) - path);
  // The separator goes too, except the one of a drive root ("C:\").
  if (cut >= 2 && (path[1] != ':' || cut >= 4)) cut--;
  // E.g. "C:\a" keeps "C:\", "C:\a\b" becomes "C:\a", and "\a" becomes "\".
  path[cut] = 0;
}

bool HasWildcards(const char* name, const wchar16* wideName) {
  // A non-empty wide form decides alone; the narrow name is checked only otherwise.
  if (wideName != nullptr && wideName[0] != 0) {
    static const wchar16 wild[] = {'*', '?', 0};
    return WideFindAny(wideName, wild) != nullptr;
  }
  return name != nullptr && strpbrk(name, "*?") != nullptr;
}

bool StartsWithDrive(const char* path) {
  char upper = ToUpperOem(path[0]);
  return upper >= 'A' && upper <= 'Z' && path[1] == ':';
}

void RootPart(const char* path, char* out) {
  out[0] = 0;
  if (StartsWithDrive(path)) {
    out[0] = path[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
    return;
  }
  if (!IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return;
  // \\server\share\ : the separator after the server, then the one after
  // the share.
  const char* server = path + 2;
  const char* p = server;
  while (*p != 0 && !IsPathSeparator(*p)) p = NextChar(p);
  if (*p == 0 || p == server) return;
  const char* share = p + 1;
  p = share;
  while (*p != 0 && !IsPathSeparator(*p)) p = NextChar(p);
  if (p == share) return;  // no share name
  // "\\srv\sh\x" gives "\\srv\sh\" and "\\srv\sh" gives "\\srv\sh"; a name that is no root leaves
  // out empty.
  size_t n = *p != 0 ? size_t(p + 1 - path) : size_t(p - path);
  if (n > size_t(kNameSize - 1)) n = kNameSize - 1;
  memcpy(out, path, n);
  out[n] = 0;
}

char* SlashToBackslash(char* src, char* dst, size_t dstSize) {
  // A separate dst gets a copy first, or is emptied if src does not fit; otherwise src is
  // converted in place.
  if (dst != nullptr && dst != src) {
    size_t length = strlen(src);
    if (length >= dstSize) {
      if (dstSize > 0) dst[0] = 0;
      return dst;
    }
    memcpy(dst, src, length + 1);
  } else {
    dst = src;
  }
  for (char* p = dst; *p != 0; p = const_cast<char*>(NextChar(p)))
    if (*p == '/') *p = '\\';
  return dst;
}

uint32_t SplitVersion(char* name, wchar16* wideName, bool cut) {
  uint32_t version = 0;
  if (name != nullptr) {
    // The version is the number after the last ';'; the wide name supplies it only when the narrow
    // one gave 0, and cut ends each name at its ';'.
    char* semi = const_cast<char*>(FindLastCharDbcs(name, ';'));
    if (semi != nullptr) {
      version = ParseDecimal(semi + 1);
      if (cut) *semi = 0;
    }
  }
  if (wideName != nullptr) {
    wchar16* semi = const_cast<wchar16*>(WideFindLast(wideName, ';'));
    if (semi != nullptr) {
      if (version == 0) version = ParseDecimalW(semi + 1);
      if (cut) *semi = 0;
    }
  }
  return version;
}

bool IsAsciiName(const char* name) {
  // Bytes 32 to 127 inclusive count as ASCII.
  for (; *name != 0; name++)
    if (static_cast<unsigned char>(*name) < 32 || static_cast<unsigned char>(*name) > 127) return false;
  return true;
}

bool IsAsciiNameW(const wchar16* name) {
  for (; *name != 0; name++)
    if (*name < 32 || *name > 127) return false;
  return true;
}

const char* OemToAnsiTemp(const char* src) {
  // One static buffer: each call overwrites the previous result.
  static char buffer[kNameSize];
  OemToAnsi(src, buffer);
  return buffer;
}
