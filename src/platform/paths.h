#pragma once
// Path and name utilities: taking names apart, making archived names safe,
// comparing and matching. Narrow names may hold double-byte characters of
// the ANSI code page; stepping "by characters" follows the LeadByteTable.
#include <cstdarg>

#include "platform/types.h"

struct LeadByteTable {
  bool lead[256];
  bool multiByte;
};
extern LeadByteTable leadBytes;
void InitLeadByteTable();  // at start-up (empty table on POSIX: UTF-8)

inline const char* NextChar(const char* p) {
  return p + ((leadBytes.multiByte && leadBytes.lead[static_cast<unsigned char>(*p)] && p[1]) ? 2 : 1);
}
const char* FindCharDbcs(const char* s, char c);
const char* FindLastCharDbcs(const char* s, char c);

inline bool IsPathSeparator(int c) { return c == '\\' || c == '/'; }
const char* NamePart(const char* path);
char* NamePart(char* path);
const wchar16* NamePartW(const wchar16* path);
wchar16* NamePartW(wchar16* path);
const char* LastCharPos(const char* path);
const char* ExtensionPart(const char* path);  // the dot, or nullptr
bool HasExtension(const char* path, const char* ext);
void FolderPart(const char* path, char* out);
void StripNamePart(char* path);
bool HasWildcards(const char* name, const wchar16* wideName);
bool StartsWithDrive(const char* path);
void RootPart(const char* path, char* out);
char* SlashToBackslash(char* src, char* dst, size_t dstSize);
uint32_t SplitVersion(char* name, wchar16* wideName, bool cut);
void GetFullPath(const char* name, char* out);
bool IsAsciiName(const char* name);
bool IsAsciiNameW(const wchar16* name);

bool IsValidName(const char* name);
void ReplaceInvalidChars(char* name, bool strict);
// Returns the position of the safe part within path; copies it to out
// (at most 1023 bytes/units, terminated) when out is given; out may be path.
const char* SanitizedName(const char* path, char* out);
const wchar16* SanitizedNameW(const wchar16* path, wchar16* out);

// Code pages: inside the archive reader narrow names are OEM. dst holds
// kNameSize bytes (it may be src); the result is bounded to that, whole
// characters only (on POSIX an OEM character may take three UTF-8 bytes).
void OemToAnsi(const char* src, char* dst);
void AnsiToOem(const char* src, char* dst);
const char* OemToAnsiTemp(const char* src);
char ToUpperOem(char c);
int CompareNoCase(const char* a, const char* b);          // 0, -1 or 1
int CompareNoCaseN(const char* a, const char* b, int n);
int StrEqual(const char* a, const char* b);               // 0 equal, -1 not
int StrEqualN(const char* a, const char* b, size_t n);
int MemEqual(const void* a, const void* b, size_t n);

bool MatchWildcard(const char* mask, const char* name);
bool MatchMask(const char* mask, const char* name);

// Byte-string primitives.
// Copies at most n bytes, stopping after a terminator; adds none at the limit.
char* StrCopyN(char* dst, const char* src, size_t n);
// Copies and always terminates within dstSize bytes.
void StrCopyBounded(char* dst, const char* src, size_t dstSize);
uint32_t ParseDecimal(const char* s);
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Formats like the Windows formatter wvsprintfA: flags - 0 #, width,
// precision, h and l, and c d i u x X s %; at most 1023 characters plus the
// terminator, whatever dstSize says above 1024. Returns the length.
int FormatV(char* dst, size_t dstSize, const char* format, va_list args);
int Format(char* dst, size_t dstSize, const char* format, ...);
