#pragma once
// Where the files go: the folder of a Path command, the choice remembered
// for it (SavePath), the temporary folder of TempMode and its removal.
#include "platform/types.h"

// Under HKEY_CURRENT_USER; one value per scripted folder.
constexpr char kSavedPathKey[] = "Software\\Zolbex SFX";

// The Program Files folder from the registry; false when it cannot be read.
bool ProgramFilesFolder(char* out, size_t size);
// The folder a Path value names (kNameSize buffer): ".\" relative to the
// current directory, "\..." or "X:..." as it stands, anything else under
// Program Files. Enclosing quotes are dropped.
void ComputePathFolder(const char* value, char* folder);
// The folder of a Path command into scriptPath, then into folder with the
// remembered choice in its place when there is one.
void PreparePathCommand(const char* value, char* folder);
// The registry value name for a folder: ':', '\' and '/' become '%'.
void MakeSavedValueName(const char* folder, char* name);
// With SavePath, replaces folder (kNameSize buffer) by the remembered choice.
void LoadSavedPath(char* folder);
// With SavePath and a Path command, remembers the destination.
void StorePath(const char* destination);
// The first "<temp>VekSFX<n>" that names nothing yet (kNameSize buffer).
void MakeTempFolderName(char* out);
// At the end of a TempMode run: leaves the current directory and removes it
// with all its content, but only when its name begins with "VekSFX" and the
// TempMode question was not declined.
void RemoveTempFolder();
