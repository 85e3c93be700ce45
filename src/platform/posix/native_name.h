#pragma once
// Names as the POSIX system takes them: UTF-8 with '/' separators. The
// rest of the program writes paths with '\'; a backslash is no separator
// here, so it is turned into one.
#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/text.h"

constexpr size_t kNativeNameSize = 4096;

// Exactly one of name and wideName is given. False (errno ENAMETOOLONG)
// when the result does not fit.
inline bool NativeName(const char* name, const wchar16* wideName, char* out) {
  if (name == nullptr) {
    if (wideName == nullptr) {
      errno = ENOENT;
      return false;
    }
    WideToUtf8(wideName, out, kNativeNameSize);
  } else {
    size_t length = strlen(name);
    if (length >= kNativeNameSize) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(out, name, length + 1);
  }
  for (char* p = out; *p != 0; p++)
    if (*p == '\\') *p = '/';
  return true;
}

// File times: 100 ns units since 1601 <-> seconds and nanoseconds since 1970.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

inline FileTime TimespecToFileTime(int64_t seconds, long nanoseconds) {
  return FileTime(seconds * 10000000LL + nanoseconds / 100 + kUnixEpochTicks);
}

inline void FileTimeToTimespec(FileTime fileTime, int64_t* seconds, long* nanoseconds) {
  int64_t ticks = int64_t(fileTime) - kUnixEpochTicks;
  int64_t s = ticks / 10000000LL;
  int64_t rest = ticks % 10000000LL;
  if (rest < 0) {
    rest += 10000000LL;
    s--;
  }
  *seconds = s;
  *nanoseconds = long(rest * 100);
}
