// The spine of a run: prepares the process, runs the start dialog modally
// and ends the process with the exit code gathered meanwhile.
#include "driver/win32/sfx_driver.h"

#include "ui/win32/start_dialog.h"

#include <commctrl.h>
#include <shlobj.h>

#include "crypt/aes_decryptor.h"
#include "driver/destination.h"
#include "driver/script.h"
#include "report/errors.h"
#include "driver/sfx_state.h"
#include "driver/win32/script_actions.h"
#include "ui/win32/comment_viewer.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"
#include "report/catalog.h"
#include "ui/win32/localize_dialog.h"

namespace {

DeferredUserInterface win32Interface;
Win32ScriptActions win32Actions;
// Owned by the driver for the whole run; the start dialog and the licence
// dialog show through them.
CommentViewer startViewer;
CommentViewer licenseViewer;

// The rich edit classes of both libraries stay registered for the run.
HMODULE richEdit10 = nullptr;
HMODULE richEdit20 = nullptr;

void InitControls() {
  richEdit10 = LoadLibraryA("riched32.dll");
  richEdit20 = LoadLibraryA("riched20.dll");
  InitCommonControls();
  // Older comctl32 versions lack the Ex form.
  HMODULE comctl = GetModuleHandleA("COMCTL32.DLL");
  if (comctl == nullptr) return;
  using InitExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  auto initEx = reinterpret_cast<InitExFn>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
  if (initEx == nullptr) return;
  INITCOMMONCONTROLSEX classes = {sizeof(classes), 0x7FF};
  initEx(&classes);
}

// What the dialogs need: icon, picture, the controls' libraries and the
// shell's allocator.
void PrepareWindows() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  sfx.appIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
  sfx.appBitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(101));
  InitControls();
  if (SHGetMalloc(&shellAllocator) != S_OK) shellAllocator = nullptr;
}

void Startup() {
  InitLeadByteTable();
  ParseCommandLine(CommandLine(), &sfx);
  if (!ModuleFileName(sfx.moduleFileName, sizeof(sfx.moduleFileName))) sfx.moduleFileName[0] = 0;
  // Programs started later, and script values through expansion, see it.
  SetEnvVar("sfxname", sfx.moduleFileName);
  SetUserInterface(&win32Interface);
  // A run silent from the command line prepares the windows only if it
  // comes to need the start dialog.
  if (!sfx.silentFromCommandLine) PrepareWindows();
  LoadCatalog(sfx.moduleFileName);
  DecideDirection();
  SetScriptActions(&win32Actions);
  sfx.startViewer = &startViewer;
  sfx.licenseViewer = &licenseViewer;
}

void Cleanup() {
  sfx.mainWindow = nullptr;
  sfx.startViewer = nullptr;
  sfx.licenseViewer = nullptr;
  if (sfx.runState == RunState::Running && sfx.errorLines == 0) RunScriptPass(nullptr, sfx.commentText, PassSetup);

  if (richEdit10 != nullptr) FreeLibrary(richEdit10);
  if (richEdit20 != nullptr) FreeLibrary(richEdit20);
  if (shellAllocator != nullptr) shellAllocator->Release();
  shellAllocator = nullptr;
  if (sfx.tempMode) RemoveTempFolder();

  SecureZeroMemory(sfx.password, sizeof(sfx.password));
  WipeKeyCache();
  MemFree(sfx.commentText);
  sfx.commentText = nullptr;
  sfx.commentLength = 0;
  if (sfx.appIcon != nullptr) DestroyIcon(static_cast<HICON>(sfx.appIcon));
  if (sfx.appBitmap != nullptr) DeleteObject(static_cast<HBITMAP>(sfx.appBitmap));
  sfx.appIcon = nullptr;
  sfx.appBitmap = nullptr;
}

}  // namespace

void RestrictLibrarySearch() {
  // An installer is often run from a downloads folder, where anyone may have
  // left a DLL named like a system library. Systems without the call (before
  // Windows 8 and its update for 7) at least leave the current folder out.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  using SetDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto setDirectories = reinterpret_cast<SetDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDirectories != nullptr && setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  using SetDirectoryFn = BOOL(WINAPI*)(LPCSTR);
  auto setDirectory =
      reinterpret_cast<SetDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDirectory != nullptr) setDirectory("");
}

int RunSfx() {
  RestrictLibrarySearch();
  Startup();
  if (sfx.silentFromCommandLine) {
    RunStartWithoutWindow(PrepareWindows);
  } else {
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "STARTDLG", nullptr, StartDialogProc, 0);
    // A dialog that could not even be created has done nothing: that must
    // not end as a success.
    if (result == -1) SetExitCode(FatalError);
  }
  Cleanup();
  if (errorState.exitCode == Success && sfx.runState != RunState::Running) SetExitCode(UserBreak);
  sfx.runState = RunState::Closing;
  ExitProcessWith(errorState.exitCode);
}
