#pragma once
// The few system calls the portable platform code needs, implemented once
// per backend (win32/, posix/). Internal to src/platform.
//
// Name-taking calls receive exactly one of `name` and `wideName`: the
// portable code has already applied the wide-call rule (UseWideName).
#include "platform/date_time.h"
#include "platform/types.h"

// Major version on the NT family, 0 otherwise (declared with FileHandle).
uint32_t NtMajorVersion();

// The wide-call rule: the W call with the wide name on the NT family when
// the wide name is present and not empty.
inline bool UseWideName(const wchar16* wideName) {
  return wideName != nullptr && wideName[0] != 0 && NtMajorVersion() != 0;
}

// Files. Handles are the backend's own, kInvalidHandle when none.
intptr_t OsOpenFile(const char* name, const wchar16* wideName, bool update, bool shareWrite);
// onlyNew: fails when a file or folder of that name exists, instead of
// replacing the file.
intptr_t OsCreateFile(const char* name, const wchar16* wideName, bool onlyNew = false);
// One read: false on failure; *done is 0 at the end of the file.
bool OsRead(intptr_t handle, void* buffer, uint32_t count, uint32_t* done);
// One write: false on failure (including a short write); *done says how
// much reached the file.
bool OsWrite(intptr_t handle, const void* buffer, uint32_t size, uint32_t* done);
// Moves the position; origin 0, 1, 2 as SeekOrigin. *position receives the
// new absolute position.
bool OsSeek(intptr_t handle, int64_t offset, int origin, int64_t* position);
bool OsTruncate(intptr_t handle);
bool OsClose(intptr_t handle);
bool OsIsDeviceOrPipe(intptr_t handle);
// Each time may be null (unchanged). The creation time may be ignored where
// the system keeps none.
bool OsSetFileTimes(intptr_t handle, const FileTime* created, const FileTime* accessed, const FileTime* modified);
// The same by narrow name, for folders (and files), read-only or not.
bool OsSetTimesByName(const char* name, const FileTime* created, const FileTime* accessed, const FileTime* modified);
// Whether OsSetTimesByName can work on this system at all.
bool OsCanSetFolderTimes();

// Names.
bool OsDeleteFile(const char* name, const wchar16* wideName);
bool OsRenameFile(const char* from, const char* to);
// 0 created, 2 a folder above is missing, 1 any other failure.
int OsCreateDir(const char* name, const wchar16* wideName);
uint32_t OsGetAttributes(const char* name, const wchar16* wideName);
bool OsSetAttributes(const char* name, const wchar16* wideName, uint32_t attributes);

// Directory listing. The pattern is a path whose last component may hold
// `*` and `?`. Names come back without their folder.
struct OsFindData {
  bool wide;                     // the name is in wideName, else in name
  char name[kNameSize];
  wchar16 wideName[kNameSize];
  char shortName[kNameSize];     // ANSI, empty when none
  uint64_t size;
  uint32_t attributes;
  FileTime creationTime, accessTime, writeTime;
};
intptr_t OsFindFirst(const char* pattern, const wchar16* widePattern, OsFindData* data);
bool OsFindNext(intptr_t search, OsFindData* data);
void OsFindClose(intptr_t search);

// Time: UTC file time <-> local calendar fields (fraction included).
bool OsFileTimeToLocal(FileTime fileTime, DateTime* dt);
bool OsLocalToFileTime(const DateTime& dt, FileTime* fileTime);

// Text.
unsigned char OsCharUpper(unsigned char c);      // one ANSI byte
int OsCompareNoCase(const char* a, int lengthA, const char* b, int lengthB);  // -1, 0, 1
