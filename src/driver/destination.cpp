/*
 * Works out the destination folder of a Path command, remembers the chosen destination for it in
 * the current user's registry, and names and removes the temporary folder of TempMode.
 * PreparePathCommand records the scripted folder in sfx.scriptPath before LoadSavedPath may
 * replace the proposal. StorePath later builds the value name from that same scripted folder, so
 * reading and writing agree whatever destination the user picked. RemoveTempFolder relies on the
 * prefix that MakeTempFolderName uses and on sfx.tempDeclined.
 */
#include "driver/destination.h"

#include <cstring>

#include "driver/sfx_state.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/removal.h"
#include "platform/system.h"

namespace {

// MakeTempFolderName and the name check in RemoveTempFolder must share this prefix.
constexpr char kTempPrefix[] = "VekSFX";

void AddBackslash(char* path, size_t size) {
  size_t n = strlen(path);
  // An empty path stays empty instead of becoming "\".
  if (n > 0 && !IsPathSeparator(path[n - 1]) && n + 1 < size) {
    path[n] = '\\';
    path[n + 1] = 0;
  }
}

}  // namespace

bool ProgramFilesFolder(char* out, size_t size) {
  return RegistryReadText(RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                          out, size);
}

void ComputePathFolder(const char* value, char* folder) {
  const char* rest = value[0] == '"' ? value + 1 : value;
  folder[0] = 0;
  if (rest[0] == '.' && rest[1] == '\\') {
    // ".\tools" becomes "tools", which resolves against whatever the current directory is when it
    // is used.
    StrCopyBounded(folder, rest + 2, kNameSize);
  } else if (rest[0] == '\\' || (rest[0] != 0 && rest[1] == ':')) {
    StrCopyBounded(folder, rest, kNameSize);
  } else {
    if (ProgramFilesFolder(folder, kNameSize)) {
      AddBackslash(folder, kNameSize);
    } else {
      // Without the registry value, the name stays relative.
      folder[0] = 0;
    }
    size_t n = strlen(folder);
    StrCopyBounded(folder + n, rest, kNameSize - n);
  }
  const char* quote = FindLastCharDbcs(folder, '"');
  // Only a quote at the very end is cut: "\"C:\App\"" gives "C:\App".
  if (quote != nullptr && quote[1] == 0) folder[quote - folder] = 0;
}

void PreparePathCommand(const char* value, char* folder) {
  ComputePathFolder(value, folder);
  StrCopyBounded(sfx.scriptPath, folder, sizeof(sfx.scriptPath));
  LoadSavedPath(folder);
}

void MakeSavedValueName(const char* folder, char* name) {
  size_t n = 0;
  for (const char* p = folder; *p != 0 && n + 1 < size_t(kNameSize); p++) {
    // "C:\App" gives "C%%App"; the result is cut to kNameSize - 1 characters.
    name[n++] = (*p == ':' || *p == '\\' || *p == '/') ? '%' : *p;
  }
  name[n] = 0;
}

void LoadSavedPath(char* folder) {
  if (!sfx.savePath) return;
  char name[kNameSize];
  MakeSavedValueName(folder, name);
  char saved[kNameSize];
  // When no value is stored, the computed folder stays.
  if (RegistryReadText(RegistryRoot::CurrentUser, kSavedPathKey, name, saved, sizeof(saved))) {
    StrCopyBounded(folder, saved, kNameSize);
  }
}

void StorePath(const char* destination) {
  if (!sfx.savePath || sfx.scriptPath[0] == 0) return;
  char name[kNameSize];
  MakeSavedValueName(sfx.scriptPath, name);
  // A failure costs only the proposal of the next run.
  RegistryWriteText(RegistryRoot::CurrentUser, kSavedPathKey, name, destination);
}

void MakeTempFolderName(char* out) {
  char temp[kNameSize];
  if (!GetTempDir(temp, sizeof(temp))) temp[0] = 0;
  AddBackslash(temp, sizeof(temp));
  // Counts up from 0 and returns the first name that does not exist yet.
  for (int n = 0; n >= 0; n++) {
    Format(out, kNameSize, "%s%s%d", temp, kTempPrefix, n);
    if (!NameExists(out, nullptr)) return;
  }
}

void RemoveTempFolder() {
  char current[kNameSize];
  if (!GetCurrentDir(current, sizeof(current))) return;
  if (sfx.tempDeclined) return;
  // Guards against removing a folder that is no temp destination, for
  // example when Install never ran.
  size_t n = strlen(current);
  while (n > 1 && IsPathSeparator(current[n - 1])) current[--n] = 0;
  // Only the prefix's length is compared, ignoring case.
  if (CompareNoCaseN(NamePart(current), kTempPrefix, int(sizeof(kTempPrefix) - 1)) != 0) return;
  // Moves up first, so the tree being removed is no longer the process's current directory.
  SetCurrentDir("..");
  DeleteTree(current);
}
