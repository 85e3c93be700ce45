// Win32 backend: removal of folder trees (through the shell) and of files
// that are in use.
#include "platform/removal.h"

#include <cstring>

#include "platform/file_handle.h"
#include "platform/types.h"
#include "platform/win32/windows_api.h"

#include <shellapi.h>

bool DeleteTree(const char* name) {
  // The shell takes a list of names ended by an empty one.
  char list[kNameSize + 2];
  size_t length = strlen(name);
  if (length >= kNameSize) return false;
  memcpy(list, name, length);
  list[length] = 0;
  list[length + 1] = 0;
  SHFILEOPSTRUCTA operation = {};
  operation.wFunc = FO_DELETE;
  operation.pFrom = list;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  SHFileOperationA(&operation);
  // Some shells leave the emptied folder itself behind.
  DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) RemoveDirectoryA(name);
  return GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES;
}

bool DeleteAtRestart(const char* name) {
  if (NtMajorVersion() == 0) return false;
  return MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}
