// Win32 backend: files, folders, attributes and listings.
#include "platform/win32/windows_api.h"

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Handles cross the portable interface as intptr_t; these helpers cast them back for the Win32
// calls.
HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

const wchar_t* W(const wchar16* s) { return reinterpret_cast<const wchar_t*>(s); }

// Joins the two 32-bit halves of a FILETIME, a count of 100-nanosecond intervals since 1601 UTC,
// into one 64-bit value.
FileTime FromFiletime(const FILETIME& ft) { return (FileTime(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME ToFiletime(FileTime t) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(t);
  ft.dwHighDateTime = DWORD(t >> 32);
  return ft;
}

// A template, since the narrow and wide find-data structures name these fields alike.
template <typename FindData>
void FillCommon(const FindData& fd, OsFindData* data) {
  data->size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  data->attributes = fd.dwFileAttributes;
  data->creationTime = FromFiletime(fd.ftCreationTime);
  data->accessTime = FromFiletime(fd.ftLastAccessTime);
  data->writeTime = FromFiletime(fd.ftLastWriteTime);
}

// Sets wide and clears name, so the flag tells which name field is valid. WideCopyN adds no
// terminator at its limit, hence the explicit one. A short name that does not convert is left
// empty.
void FillWide(const WIN32_FIND_DATAW& fd, OsFindData* data) {
  data->wide = true;
  data->name[0] = 0;
  WideCopyN(data->wideName, reinterpret_cast<const wchar16*>(fd.cFileName), kNameSize - 1);
  data->wideName[kNameSize - 1] = 0;
  if (!WideToNarrow(reinterpret_cast<const wchar16*>(fd.cAlternateFileName), data->shortName, kNameSize))
    data->shortName[0] = 0;
  FillCommon(fd, data);
}

// Clears wideName; both names are cut to kNameSize - 1 bytes and terminated.
void FillNarrow(const WIN32_FIND_DATAA& fd, OsFindData* data) {
  data->wide = false;
  data->wideName[0] = 0;
  StrCopyBounded(data->name, fd.cFileName, kNameSize);
  StrCopyBounded(data->shortName, fd.cAlternateFileName, kNameSize);
  FillCommon(fd, data);
}

}  // namespace

// The platform is queried once and cached in statics. 0 stands for the 9x family, and also for a
// failed query; otherwise the NT major version is answered.
uint32_t NtMajorVersion() {
  static bool known = false;
  static DWORD platformId = 0, majorVersion = 0;
  if (!known) {
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    if (GetVersionExA(&info)) {
      platformId = info.dwPlatformId;
      majorVersion = info.dwMajorVersion;
    }
    known = true;
  }
  return platformId == VER_PLATFORM_WIN32_NT ? majorVersion : 0;
}

// Only existing files are opened, with reads always shared. A wide name is used when given, else
// the narrow one. Failure answers INVALID_HANDLE_VALUE as an intptr_t.
intptr_t OsOpenFile(const char* name, const wchar16* wideName, bool update, bool shareWrite) {
  DWORD access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  HANDLE h = wideName != nullptr
                 ? CreateFileW(W(wideName), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                 : CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return reinterpret_cast<intptr_t>(h);
}

// onlyNew fails when the file exists; otherwise an existing file is truncated.
intptr_t OsCreateFile(const char* name, const wchar16* wideName, bool onlyNew) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD mode = onlyNew ? CREATE_NEW : CREATE_ALWAYS;
  HANDLE h = wideName != nullptr ? CreateFileW(W(wideName), access, FILE_SHARE_READ, nullptr, mode, 0, nullptr)
                                 : CreateFileA(name, access, FILE_SHARE_READ, nullptr, mode, 0, nullptr);
  return reinterpret_cast<intptr_t>(h);
}

// done is set even when the read fails; success with done 0 means the end of the file.
bool OsRead(intptr_t handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = ReadFile(Handle(handle), buffer, count, &n, nullptr);
  *done = n;
  return ok != FALSE;
}

// A short write is reported as failure with ERROR_DISK_FULL, so LastError gives the caller a
// reason.
bool OsWrite(intptr_t handle, const void* buffer, uint32_t size, uint32_t* done) {
  DWORD n = 0;
  BOOL ok = WriteFile(Handle(handle), buffer, size, &n, nullptr);
  *done = n;
  if (ok && n != size) {
    // Not everything reached the file: as good as a failure.
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return ok != FALSE;
}

// The 64-bit offset is split into a low and a high 32-bit part. An offset of 0x100000010 passes
// high 1 and low 0x10. INVALID_SET_FILE_POINTER can be a genuine low part, so the last error is
// cleared first and only a set error means failure.
bool OsSeek(intptr_t handle, int64_t offset, int origin, int64_t* position) {
  LONG high = LONG(offset >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(Handle(handle), LONG(uint32_t(offset)), &high, DWORD(origin));
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = int64_t((uint64_t(uint32_t(high)) << 32) | low);
  return true;
}

bool OsTruncate(intptr_t handle) { return SetEndOfFile(Handle(handle)) != FALSE; }

bool OsClose(intptr_t handle) { return CloseHandle(Handle(handle)) != FALSE; }

bool OsIsDeviceOrPipe(intptr_t handle) {
  DWORD type = GetFileType(Handle(handle));
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// A null pointer leaves that time unchanged, since SetFileTime skips null arguments; the zero
// FILETIME built for it is never passed.
static bool SetTimesOf(HANDLE h, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  FILETIME c = ToFiletime(created != nullptr ? *created : 0);
  FILETIME a = ToFiletime(accessed != nullptr ? *accessed : 0);
  FILETIME m = ToFiletime(modified != nullptr ? *modified : 0);
  return SetFileTime(h, created != nullptr ? &c : nullptr, accessed != nullptr ? &a : nullptr,
                     modified != nullptr ? &m : nullptr) != FALSE;
}

bool OsSetFileTimes(intptr_t handle, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  return SetTimesOf(Handle(handle), created, accessed, modified);
}

bool OsSetTimesByName(const char* name, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  // Backup semantics open folders as well as files.
  HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // The handle is closed whether or not setting the times succeeded.
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = SetTimesOf(h, created, accessed, modified);
  CloseHandle(h);
  return ok;
}

// Windows 9x cannot open a folder to set its times.
bool OsCanSetFolderTimes() { return NtMajorVersion() != 0; }

bool OsDeleteFile(const char* name, const wchar16* wideName) {
  return (wideName != nullptr ? DeleteFileW(W(wideName)) : DeleteFileA(name)) != FALSE;
}

bool OsRenameFile(const char* from, const char* to) { return MoveFileA(from, to) != FALSE; }

// Answers 0 on success, 2 when a parent folder is missing, and 1 for any other failure, including
// a folder that already exists.
int OsCreateDir(const char* name, const wchar16* wideName) {
  BOOL ok = wideName != nullptr ? CreateDirectoryW(W(wideName), nullptr) : CreateDirectoryA(name, nullptr);
  if (ok) return 0;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 2 : 1;
}

// A failure answers INVALID_FILE_ATTRIBUTES.
uint32_t OsGetAttributes(const char* name, const wchar16* wideName) {
  return wideName != nullptr ? GetFileAttributesW(W(wideName)) : GetFileAttributesA(name);
}

bool OsSetAttributes(const char* name, const wchar16* wideName, uint32_t attributes) {
  return (wideName != nullptr ? SetFileAttributesW(W(wideName), attributes) : SetFileAttributesA(name, attributes)) !=
         FALSE;
}

// The wide form is used exactly when widePattern is given. On failure data is left untouched and
// the invalid handle is answered.
intptr_t OsFindFirst(const char* pattern, const wchar16* widePattern, OsFindData* data) {
  HANDLE h;
  if (widePattern != nullptr) {
    WIN32_FIND_DATAW fd;
    h = FindFirstFileW(W(widePattern), &fd);
    if (h != INVALID_HANDLE_VALUE) FillWide(fd, data);
  } else {
    WIN32_FIND_DATAA fd;
    h = FindFirstFileA(pattern, &fd);
    if (h != INVALID_HANDLE_VALUE) FillNarrow(fd, data);
  }
  return reinterpret_cast<intptr_t>(h);
}

bool OsFindNext(intptr_t search, OsFindData* data) {
  // The portable side searched wide exactly when NtMajorVersion is non-zero.
  if (NtMajorVersion() != 0) {
    WIN32_FIND_DATAW fd;
    // The end of the listing and a real error both give false.
    if (!FindNextFileW(Handle(search), &fd)) return false;
    FillWide(fd, data);
  } else {
    WIN32_FIND_DATAA fd;
    if (!FindNextFileA(Handle(search), &fd)) return false;
    FillNarrow(fd, data);
  }
  return true;
}

// Closes a search from OsFindFirst; it is not a CloseHandle handle.
void OsFindClose(intptr_t search) { FindClose(Handle(search)); }
