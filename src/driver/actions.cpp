/*
 * Turns script command values into what the platform driver acts on: a Setup or Presetup line
 * becomes program, parameters and kind; a Shortcut's fields become folder kind, target, arguments
 * and link name; the link's folder and path are joined; and the Delete command removes matches.
 * PrepareProgramCommand and PlanShortcut ask the file system which prefix of a name exists, to
 * tell where a program name ends, and then replace it by its full path. DeleteMatching works on
 * the current directory, so the caller must have set that directory first.
 */
#include "driver/actions.h"

#include <cstring>

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/removal.h"
#include "platform/system.h"

namespace {

// Cuts n to size - 1 so the terminator always fits: n = 10 into a 6-byte buffer keeps 5
// characters.
void CopyN(char* dst, const char* src, size_t n, size_t size) {
  if (n >= size) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// An empty name counts as absent without asking the file system.
bool Exists(const char* name) { return name[0] != 0 && NameExists(name, nullptr); }

}  // namespace

bool PrepareProgramCommand(char* command, const char* switchTail, bool presetup, ProgramCommand* out) {
  size_t length = strlen(command);
  if (switchTail[0] != 0) {
    // A blank is put between command and tail unless the tail already starts with one, so
    // "setup.exe" and "/s" give "setup.exe /s"; when there is no room for the blank, the tail is
    // appended directly.
    if (switchTail[0] != ' ' && length + 1 < size_t(kScriptLineSize)) command[length++] = ' ';
    StrCopyBounded(command + length, switchTail, kScriptLineSize - length);
  }
  // The file part ends at the first blank (a quoted stretch counts as one
  // word) or before a slash; the parameters follow.
  out->parameters[0] = 0;
  // With neither a blank nor a slash, the whole command is the file part.
  size_t fileEnd = strlen(command);
  for (char* p = command; *p != 0; p++) {
    // The closing quote is turned into a blank and the scan resumes on it, so the blank test ends
    // the file part there: "\"my app.exe\" /x" gives rawFile "\"my app.exe" and parameters " /x".
    if (*p == '"') {
      char* close = strchr(p + 1, '"');
      if (close == nullptr) break;  // the rest is the file part
      *close = ' ';
      p = close;
    }
    if (*p == ' ') {
      fileEnd = size_t(p - command);
      *p = 0;
      StrCopyBounded(out->parameters, p + 1, sizeof(out->parameters));
      break;
    }
    // The test looks one character ahead, so the character before the slash closes the file part
    // and the slash begins the parameters: "setup.exe/x" gives "setup.exe" and "/x".
    if (p[1] == '/') {
      // "setup.exe/x": the program is the part before the slash.
      fileEnd = size_t(p + 1 - command);
      StrCopyBounded(out->parameters, p + 1, sizeof(out->parameters));
      break;
    }
  }
  CopyN(out->rawFile, command, fileEnd, sizeof(out->rawFile));
  // Only the opening quote needs dropping, because the closing one has already become the blank
  // that ended the file part.
  const char* file = out->rawFile[0] == '"' ? out->rawFile + 1 : out->rawFile;
  StrCopyBounded(out->file, file, sizeof(out->file));
  // Both flags go by the name as written, before any full-path lookup.
  out->installVerb = HasExtension(out->file, "inf");
  out->isExe = HasExtension(out->file, "exe");
  if (Exists(out->file)) {
    char full[kNameSize];
    GetFullPath(out->file, full);
    // Keeps the name as written when no full path comes back.
    if (full[0] != 0) StrCopyBounded(out->file, full, sizeof(out->file));
    return true;
  }
  // A Setup command is prepared even when its program is not found; only Presetup requires one
  // that exists.
  if (!presetup) return true;
  char withExe[kScriptLineSize + 4];
  Format(withExe, sizeof(withExe), "%s.exe", out->file);
  // A Presetup name that is missing as written still counts when the name plus ".exe" exists and
  // has room for those four characters.
  return strlen(out->file) + 4 < size_t(kNameSize) && Exists(withExe);
}

void PlanShortcut(const ScriptField* fields, ShortcutPlan* plan) {
  // Clearing bit 0x20 folds ASCII letters to upper case, so "p" and "P" both choose Programs; any
  // other letter, or an empty field, gives the Desktop.
  switch (fields[0][0] & ~0x20) {  // the letter in either case
    case 'P': plan->folderId = kFolderPrograms; break;
    case 'S': plan->folderId = kFolderStartMenu; break;
    case 'T': plan->folderId = kFolderStartup; break;
    default: plan->folderId = kFolderDesktop; break;
  }
  const char* field = fields[1];
  char target[kScriptLineSize];
  plan->arguments[0] = 0;
  if (field[0] == '"') {
    // The double-byte-aware search keeps a trail byte that equals a quote from ending the target;
    // what follows the partner quote becomes the arguments unchanged, leading blanks included.
    const char* close = FindCharDbcs(field + 1, '"');
    if (close != nullptr) {
      CopyN(target, field + 1, size_t(close - field - 1), sizeof(target));
      StrCopyBounded(plan->arguments, close + 1, sizeof(plan->arguments));
    } else {
      StrCopyBounded(target, field + 1, sizeof(target));
    }
  } else {
    StrCopyBounded(target, field, sizeof(target));
    // An unquoted field that names an existing file is the target whole, blanks and all.
    if (!Exists(field)) {
      // The longest existing program name before a blank or a slash.
      const char* split = nullptr;
      // Each blank or slash is tried as the end of the name, and the last prefix that exists wins:
      // "my app.exe /a" gives "my app.exe" even though "my" alone does not exist.
      for (const char* p = field; *p != 0; p = NextChar(p)) {
        if (*p != ' ' && *p != '/') continue;
        CopyN(target, field, size_t(p - field), sizeof(target));
        if (Exists(target)) split = p;
      }
      // Restores the field, because the loop left target holding the last prefix tried.
      StrCopyBounded(target, field, sizeof(target));
      if (split != nullptr) {
        target[split - field] = 0;
        const char* args = split;
        // Blanks after a blank split are skipped, while a slash split keeps its slash: "app.exe
        // /a" and "app.exe/a" both give "/a".
        if (*args == ' ') {
          while (*args == ' ') args++;
        }
        StrCopyBounded(plan->arguments, args, sizeof(plan->arguments));
      }
    }
  }
  // Windows ignores blanks at the end of a name, so "app.exe  /a" finds
  // "app.exe  " as well: they are no part of the target.
  size_t end = strlen(target);
  while (end > 0 && target[end - 1] == ' ') target[--end] = 0;
  // Named after field 5, or after the target (never after its arguments).
  const char* name = NamePart(fields[4][0] != 0 ? fields[4] : target);
  // Cut four characters short so that appending ".lnk" stays inside the buffer.
  StrCopyBounded(plan->linkName, name, sizeof(plan->linkName) - 4);
  if (!HasExtension(plan->linkName, "lnk")) strcat(plan->linkName, ".lnk");
  GetFullPath(target, plan->target);
  if (plan->target[0] == 0) StrCopyBounded(plan->target, target, sizeof(plan->target));
}

void MakeLinkPath(const char* specialFolder, const char* subfolder, const char* linkName, char* folder, char* path) {
  StrCopyBounded(folder, specialFolder, kNameSize);
  size_t n = strlen(folder);
  // An empty special folder gets no separator, so the path then begins with the subfolder.
  if (n > 0 && !IsPathSeparator(folder[n - 1]) && n + 1 < size_t(kNameSize)) strcat(folder, "\\");
  if (subfolder[0] != 0) {
    n = strlen(folder);
    StrCopyBounded(folder + n, subfolder, kNameSize - n);
    n = strlen(folder);
    // The subfolder ends in a separator too, so the link name can follow it directly.
    if (n + 1 < size_t(kNameSize)) strcat(folder, "\\");
  }
  StrCopyBounded(path, folder, kNameSize);
  n = strlen(path);
  StrCopyBounded(path + n, linkName, kNameSize - n);
}

bool IsRootFolder(const char* folder) {
  size_t length = strlen(folder);
  // Anything shorter than four characters, such as "C:\", counts as a root.
  if (length < 4) return true;
  char root[kNameSize + 1];
  RootPart(folder, root);
  size_t rootLength = strlen(root);
  // A root part without a trailing separator gets one more character, so the root written with its
  // separator still counts as the root.
  if (rootLength == 0 || !IsPathSeparator(root[rootLength - 1])) rootLength++;
  return length <= rootLength;
}

void DeleteMatching(const char* value) {
  char folder[kNameSize];
  if (!GetCurrentDir(folder, sizeof(folder))) return;
  char mask[kNameSize];
  size_t n = strlen(folder);
  bool separator = n > 0 && IsPathSeparator(folder[n - 1]);
  // Gives up when the mask would not fit, rather than matching a cut pattern.
  if (n + 1 + strlen(value) >= sizeof(mask)) return;
  Format(mask, sizeof(mask), "%s%s%s", folder, separator ? "" : "\\", value);
  // Wildcards at a drive root would take whole folders of the system along.
  bool guardFolders = IsRootFolder(folder) && strpbrk(value, "*?") != nullptr;
  FileFinder finder;
  finder.SetPattern(mask);
  FoundEntry entry;
  while (finder.NextMatch(&entry)) {
    ClearAttributes(entry.name, entry.wideName);
    // On systems whose major version is not 4, a matching folder is removed with its content; with
    // guardFolders set, the first folder match ends the whole command and later matches stay.
    if (entry.isDir && NtMajorVersion() != 4) {
      if (guardFolders) return;
      DeleteTree(entry.name);
    }
    // A match that is already gone, such as one the tree removal took, needs nothing more.
    if (!NameExists(entry.name, entry.wideName)) continue;
    if (DeleteByName(entry.name, entry.wideName)) continue;
    // In use: out of the way now, and gone at the next restart.
    char moved[kNameSize];
    // The first free "<name>.<i>.tmp" counting from 0 is used; a failed rename ends the tries for
    // this match, and a name that would not fit ends the command.
    for (int i = 0; i < 10000; i++) {
      if (Format(moved, sizeof(moved), "%s.%d.tmp", entry.name, i) >= kNameSize - 1) return;
      if (NameExists(moved, nullptr)) continue;
      if (RenameFile(entry.name, moved)) DeleteAtRestart(moved);
      break;
    }
  }
}
