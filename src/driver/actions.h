#pragma once
// The portable halves of the script's actions: how a program command is
// taken apart, how a Shortcut's fields become a target and a link name,
// and the Delete command. Starting programs and saving links is the
// platform driver's part.
#include "driver/script.h"
#include "platform/types.h"

// A Setup or Presetup command taken apart.
struct ProgramCommand {
  char file[kScriptLineSize];     // full path when it exists
  char rawFile[kScriptLineSize];  // as written, a leading quote included (the retry)
  char parameters[kScriptLineSize];
  bool installVerb;               // an ".inf" file
  bool isExe;
};

// Appends the switch tail to command (kScriptLineSize buffer) and splits it.
// False for a Presetup whose program exists neither as named nor with
// ".exe": nothing is run then.
bool PrepareProgramCommand(char* command, const char* switchTail, bool presetup, ProgramCommand* out);

// Shell folder identifiers of the four kinds of shortcut folder.
constexpr int kFolderPrograms = 2;
constexpr int kFolderStartup = 7;
constexpr int kFolderStartMenu = 11;
constexpr int kFolderDesktop = 16;

struct ShortcutPlan {
  int folderId;
  char target[kNameSize];  // full path
  char arguments[kScriptLineSize];
  char linkName[kNameSize];  // with ".lnk"
};
// Fields: 1 kind letter, 2 target (optionally quoted, with arguments),
// 3 subfolder, 4 description, 5 link name, 6 icon file.
void PlanShortcut(const ScriptField* fields, ShortcutPlan* plan);
// The link path: the kind's folder, the subfolder of field 3 and the link
// name. folder receives the folder part (for the shell notification).
void MakeLinkPath(const char* specialFolder, const char* subfolder, const char* linkName, char* folder, char* path);

// A destination that is a drive or share root.
bool IsRootFolder(const char* folder);
// The Delete command in the current directory: every match of the value is
// removed; folders with their content.
void DeleteMatching(const char* value);
