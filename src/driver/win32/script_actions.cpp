/*
 * Carries out the script's actions on Windows through start dialog helpers, message boxes,
 * ShellExecuteEx and the shell link COM object. Owners arrive as void* and are cast to window
 * handles; shared settings come from sfx (main window, script path, switch tail, temp mode). The
 * free CreateShortcut wraps OLE initialisation around each save, and GetSpecialFolderPath turns a
 * CSIDL into a path for the shortcut's folder.
 */
#include "driver/win32/script_actions.h"

#include "ui/win32/start_dialog.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "driver/actions.h"
#include "driver/destination.h"
#include "driver/sfx_state.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace {

HWND Window(void* owner) { return static_cast<HWND>(owner); }

// Waits for a started program with the start dialog hidden; the thread's
// messages meanwhile are taken from the queue, not dispatched.
void WaitForProgram(HANDLE process) {
  HWND dialog = static_cast<HWND>(sfx.mainWindow);
  bool hidden = false;
  // The dialog is shown again at the end only if this call hid it, so a dialog that was already
  // hidden stays hidden.
  if (dialog != nullptr && IsWindowVisible(dialog)) {
    ShowWindow(dialog, SW_HIDE);
    hidden = true;
  }
  // Gives the program up to 2 seconds to reach its input loop before polling starts.
  WaitForInputIdle(process, 2000);
  for (;;) {
    // Polls every 100 ms; any result other than a timeout, whether the process ended or the wait
    // failed, ends the loop.
    DWORD result = WaitForSingleObject(process, 100);
    if (result != WAIT_TIMEOUT) break;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
  }
  if (hidden) ShowWindow(dialog, SW_SHOW);
}

}  // namespace

// A null owner is the start dialog, which a silent run may not have made
// yet: the start dialog's helpers keep the change for it.
void Win32ScriptActions::SetTitle(void* owner, const char* title) { SetStartTitle(Window(owner), title); }

void Win32ScriptActions::ApplyPath(void* owner, const char* value) {
  char folder[kNameSize];
  PreparePathCommand(value, folder);
  SetDestinationText(Window(owner), folder);
  AddDestinationItem(Window(owner), sfx.scriptPath);
  // The script path is always offered; the prepared folder is added as a second item only when it
  // differs, so the list never holds the same entry twice.
  if (strcmp(folder, sfx.scriptPath) != 0) AddDestinationItem(Window(owner), folder);
}

void Win32ScriptActions::ProposeTempFolder(void* owner) {
  char folder[kNameSize];
  MakeTempFolderName(folder);
  SetDestinationText(Window(owner), folder);
}

bool Win32ScriptActions::AskQuestion(void* owner, const char* question, const char* caption) {
  // A question with no owner makes sure the start dialog exists so the box has a parent window;
  // only a Yes answer returns true.
  HWND window = owner != nullptr ? Window(owner) : EnsureStartDialog();
  return MessageBoxA(window, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32ScriptActions::EndStartDialog(void* owner) { ::EndStartDialog(Window(owner), 1); }

void Win32ScriptActions::SetLicenseCaption(void* owner, const char* caption) { SetWindowTextA(Window(owner), caption); }

void Win32ScriptActions::LaunchProgram(char* command, bool presetup) {
  static ProgramCommand program;
  // A command that cannot be prepared starts nothing.
  if (!PrepareProgramCommand(command, sfx.switchTail, presetup, &program)) return;
  SHELLEXECUTEINFOA info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;
  // A null verb lets the shell use the file's default action.
  info.lpVerb = program.installVerb ? "Install" : nullptr;
  info.lpFile = program.file;
  info.lpParameters = program.parameters[0] != 0 ? program.parameters : nullptr;
  if (!ShellExecuteExA(&info)) {
    // Once more as written, and with the shell's own error messages.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    // The retry uses rawFile, the command's file as written.
    info.lpFile = program.rawFile;
    if (!ShellExecuteExA(&info)) return;
  }
  if (info.hProcess != nullptr) {
    // Only temp mode and presetup commands wait for the program to end; the process handle is
    // closed either way.
    if (sfx.tempMode || presetup) WaitForProgram(info.hProcess);
    CloseHandle(info.hProcess);
  }
  // A document's program needs time to read it before the temp folder goes.
  if (!program.isExe) Sleep(presetup ? 200 : (sfx.tempMode ? 7000 : 1000));
}

void Win32ScriptActions::Delete(const char* value) { DeleteMatching(value); }

void Win32ScriptActions::CreateShortcut(const ScriptField* fields) {
  static ShortcutPlan plan;
  PlanShortcut(fields, &plan);
  char special[kNameSize];
  // A folder that cannot be found leaves an empty base for MakeLinkPath.
  if (!GetSpecialFolderPath(plan.folderId, special)) special[0] = 0;
  char folder[kNameSize], link[kNameSize];
  MakeLinkPath(special, fields[2], plan.linkName, folder, link);
  // The link's folders must exist before the shell link can be saved.
  MakeFolderTree(link, nullptr, true);
  ::CreateShortcut(plan.target, link, fields[3][0] != 0 ? fields[3] : nullptr,
                   plan.arguments[0] != 0 ? plan.arguments : nullptr, fields[5][0] != 0 ? fields[5] : nullptr);
  if (folder[0] != 0) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

bool CreateShortcut(const char* target, const char* link, const char* description, const char* arguments,
                    const char* icon) {
  // Paired with OleUninitialize at the end whether or not the link is saved.
  OleInitialize(nullptr);
  bool saved = false;
  IShellLinkA* shellLink = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&shellLink)))) {
    shellLink->SetPath(target);
    shellLink->SetDescription(description != nullptr ? description : "");
    if (icon != nullptr) shellLink->SetIconLocation(icon, 0);
    if (arguments != nullptr) shellLink->SetArguments(arguments);
    char folder[kNameSize];
    StrCopyBounded(folder, target, sizeof(folder));
    // The working directory is the target's folder, and it is left unset when the target has no
    // folder part.
    StripNamePart(folder);
    if (folder[0] != 0) shellLink->SetWorkingDirectory(folder);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH];
      // A link name that cannot be converted within MAX_PATH wide characters is not saved, and the
      // result stays false.
      if (MultiByteToWideChar(CP_ACP, 0, link, -1, wide, MAX_PATH) != 0) saved = SUCCEEDED(file->Save(wide, TRUE));
      file->Release();
    }
    shellLink->Release();
  }
  OleUninitialize();
  return saved;
}

bool GetSpecialFolderPath(int folderId, char* out) {
  // Emptied first, so every failure returns an empty path.
  out[0] = 0;
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) != S_OK || allocator == nullptr) return false;
  LPITEMIDLIST list = nullptr;
  bool found = false;
  if (SHGetSpecialFolderLocation(nullptr, folderId, &list) == S_OK && list != nullptr) {
    char path[MAX_PATH];
    if (SHGetPathFromIDListA(list, path)) {
      StrCopyBounded(out, path, kNameSize);
      found = true;
    }
    // The ID list comes from the shell's allocator, so it is freed through that allocator.
    allocator->Free(list);
  }
  allocator->Release();
  return found;
}
