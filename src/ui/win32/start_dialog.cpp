// The start dialog's procedure: opening, Install, Cancel and Browse. The
// whole extraction runs inside the Install handler; the extraction code lets
// window messages through, so Cancel may arrive while Install is on the
// stack and then only changes runState and asks the dialog to end.
#include "ui/win32/start_dialog.h"

#include <commctrl.h>

#include <cstring>

#include "driver/destination.h"
#include "driver/script.h"
#include "report/errors.h"
#include "driver/sfx_state.h"
#include "extract/extractor.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/text.h"
#include "ui/win32/comment_viewer.h"
#include "ui/win32/license_dialog.h"
#include "ui/win32/localize_dialog.h"

namespace {

// Set once the dialog has been asked to end; an opening that ended it (a
// silent run, a declined licence) must not show it afterwards.
bool startDialogEnded = false;

// A run made silent on the command line starts without the start dialog:
// it is created (hidden, as a silent run has it) only when something needs
// it, an error line, a prompt or a message box. Loading the window system
// and the controls cost more than extracting a small archive. Until then
// the dialog's state is kept here and its log lines are buffered.
constexpr LPARAM kCreatedLate = 1;
struct DeferredDialog {
  bool active = false;
  void (*prepare)() = nullptr;
  char destination[kNameSize] = {};
  char items[2][kNameSize] = {};
  int itemCount = 0;
  bool hasTitle = false;
  char title[kScriptLineSize] = {};
  bool installStarted = false;
  bool controlsLocked = false;
  uint32_t progress = 0;
  // Plain log lines, each ended by a NUL; as much as the text area takes.
  char* log = nullptr;
  size_t logLength = 0;
  size_t logCapacity = 0;
};
DeferredDialog deferred;
constexpr size_t kDeferredLogLimit = 4194304;

HWND Window() { return static_cast<HWND>(sfx.mainWindow); }

void KeepLogLine(const char* text) {
  size_t length = strlen(text) + 1;
  if (deferred.logLength + length > kDeferredLogLimit) return;
  if (deferred.logLength + length > deferred.logCapacity) {
    size_t capacity = deferred.logCapacity != 0 ? deferred.logCapacity : 16384;
    while (capacity < deferred.logLength + length) capacity *= 2;
    char* grown = static_cast<char*>(MemRealloc(deferred.log, capacity));
    if (grown == nullptr) return;
    deferred.log = grown;
    deferred.logCapacity = capacity;
  }
  memcpy(deferred.log + deferred.logLength, text, length);
  deferred.logLength += length;
}

void DropKeptLog() {
  MemFree(deferred.log);
  deferred.log = nullptr;
  deferred.logLength = deferred.logCapacity = 0;
}

// The state a dialog created late must show: what the opening and Install
// would have done to it by now.
void ApplyDeferredState(HWND dialog) {
  HWND combo = GetDlgItem(dialog, kIdDestination);
  SetWindowTextA(combo, deferred.destination);
  for (int i = 0; i < deferred.itemCount; i++) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(deferred.items[i]));
  }
  EnableAutoComplete(combo);
  if (deferred.hasTitle) SetWindowTextA(dialog, deferred.title);
  if (deferred.controlsLocked || sfx.tempMode) {
    EnableWindow(GetDlgItem(dialog, kIdBrowse), FALSE);
    EnableWindow(combo, FALSE);
  }
  if (sfx.extracting) EnableWindow(GetDlgItem(dialog, kIdInstall), FALSE);
  SendDlgItemMessageA(dialog, kIdProgress, PBM_SETPOS, deferred.progress, 0);
  HWND area = GetDlgItem(dialog, kIdTextArea);
  if (sfx.logStarted) {
    ShowWindow(area, SW_SHOW);
    ClearTextArea(area);
  }
  if (deferred.installStarted) SetFocus(area);
}

// Icon, picture, text area and progress range: the same for a dialog
// created at the start and one created late.
void SetUpWindow(HWND dialog) {
  sfx.mainWindow = dialog;
  sfx.messageOwner = dialog;
  if (sfx.appIcon != nullptr) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(sfx.appIcon));
  if (sfx.appBitmap != nullptr) {
    SendDlgItemMessageA(dialog, kIdPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(sfx.appBitmap));
  }
  ReplaceTextArea(dialog);
  SendDlgItemMessageA(dialog, kIdProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}

void OnInstall();

// The opening: comment, script passes, licence, temp folder, and the start
// of Install in silent runs. Works on the start dialog when there is one
// (Window()), on the deferred state otherwise. Answers whether the dialog
// manager should still give the first control the focus.
bool RunOpening() {
  sfx.logStarted = false;
  LoadSfxComment(&sfx);
  const char* script = sfx.commentText;
  if (script != nullptr) RunScriptPass(Window(), script, PassOptions);
  if (!sfx.logStarted) ShowDefaultPage(Window());
  if (script != nullptr) {
    RunScriptPass(Window(), script, PassDialog);
    if (sfx.displayText != nullptr) {
      if (sfx.silentLevel == 0 && sfx.startViewer != nullptr) {
        sfx.startViewer->Show(GetModuleHandleA(nullptr), GetDlgItem(Window(), kIdTextArea), sfx.displayText);
      }
      MemFree(sfx.displayText);
      sfx.displayText = nullptr;
    }
    if (sfx.silentLevel != 1 && RunLicenseDialog(Window()) == 0) {
      sfx.runState = RunState::CancelRequested;
      EndStartDialog(Window(), 0);
      return false;
    }
    RunScriptPass(Window(), script, PassTempFolder);
  }

  HWND dialog = Window();
  if (dialog != nullptr) {
    if (sfx.silentLevel == 2) EnableWindow(GetDlgItem(dialog, kIdDestination), FALSE);
    if (sfx.tempMode) {
      EnableWindow(GetDlgItem(dialog, kIdDestination), FALSE);
      EnableWindow(GetDlgItem(dialog, kIdBrowse), FALSE);
    }
  }

  if (sfx.silentLevel != 0 && sfx.runState == RunState::Running) {
    // Level 1 extracts before the dialog is ever shown; the others show it
    // first and then start by themselves.
    if (sfx.silentLevel == 1) {
      OnInstall();
      // Install has put the focus on the log; focusing it again would
      // select all of its text.
      return false;
    }
    PostMessageA(dialog, WM_COMMAND, kIdInstall, 0);
  }
  return true;
}

bool OnInitDialog(HWND dialog) {
  SetUpWindow(dialog);
  char folder[kNameSize];
  if (!GetCurrentDir(folder, sizeof(folder))) folder[0] = 0;
  SetDlgItemTextA(dialog, kIdDestination, folder);
  EnableAutoComplete(GetDlgItem(dialog, kIdDestination));
  return RunOpening();
}

// Creates the destination with its missing parents and makes it the current
// directory, where the extraction writes.
bool EnterDestination(const char* destination) {
  MakeFolderTree(destination, nullptr, false);
  if (destination[0] != 0 && SetCurrentDir(destination)) return true;
  char text[kNameSize + kMessageSize];
  Format(text, sizeof(text), "\"%s\"\n%s", destination, LoadMessage(MsgFolderNotAccessible));
  SetExitCode(Warning);
  MessageBoxA(EnsureStartDialog(), text, LoadMessage(MsgError), MB_OK | MB_ICONEXCLAMATION);
  sfx.errorLines++;
  return false;
}

// The dialog may be created late while Install runs (an error line, a
// prompt): every step takes the window afresh.
void OnInstall() {
  // The button is disabled while extracting, but Enter or a posted command
  // could still reach us from inside the running extraction.
  if (sfx.extracting) return;
  char destination[kNameSize];
  if (Window() != nullptr) {
    GetDlgItemTextA(Window(), kIdDestination, destination, sizeof(destination));
  } else {
    StrCopyBounded(destination, deferred.destination, sizeof(destination));
  }
  if (sfx.finished) {
    if (sfx.fatalShown) sfx.runState = RunState::Closing;
    EndStartDialog(Window(), 1);
    return;
  }
  deferred.installStarted = true;
  HWND area = Window() != nullptr ? GetDlgItem(Window(), kIdTextArea) : nullptr;
  if (sfx.errorLines == 0) {
    if (area != nullptr) ClearTextArea(area);
    DropKeptLog();
  }
  if (area != nullptr) SetFocus(area);

  if (!EnterDestination(destination)) {
    EndStartDialog(Window(), 0);
    return;
  }
  StorePath(destination);
  sfx.extracting = true;
  deferred.controlsLocked = true;
  if (Window() != nullptr) {
    EnableWindow(GetDlgItem(Window(), kIdBrowse), FALSE);
    EnableWindow(GetDlgItem(Window(), kIdDestination), FALSE);
    EnableWindow(GetDlgItem(Window(), kIdInstall), FALSE);
  }

  RunScriptPass(Window(), sfx.commentText, PassPresetup);
  RunScriptPass(Window(), sfx.commentText, PassDelete);
  ExtractAll(sfx.moduleFileName);
  RunScriptPass(Window(), sfx.commentText, PassShortcuts);
  FlushLog();

  if (Window() != nullptr) EnableWindow(GetDlgItem(Window(), kIdInstall), TRUE);
  sfx.extracting = false;
  if (sfx.errorLines > 0) {
    ShowInstallSummary(EnsureStartDialog());
  } else {
    EndStartDialog(Window(), 1);
  }
}

void OnCancel(HWND dialog) {
  if (sfx.extracting) sfx.runState = RunState::CancelRequested;
  // With error lines on screen the dialog stays so that they can be read;
  // the extraction stops at its next check either way.
  if (sfx.extracting && sfx.errorLines > 0) return;
  sfx.runState = RunState::Closing;
  EndStartDialog(dialog, 0);
}

}  // namespace

void EndStartDialog(HWND dialog, int result) {
  startDialogEnded = true;
  if (dialog != nullptr) EndDialog(dialog, result);
}

HWND EnsureStartDialog() {
  if (sfx.mainWindow != nullptr || !deferred.active) return Window();
  // Once only: a dialog that cannot be made leaves the run without one.
  deferred.active = false;
  if (deferred.prepare != nullptr) deferred.prepare();
  CreateDialogParamA(GetModuleHandleA(nullptr), "STARTDLG", nullptr, StartDialogProc, kCreatedLate);
  if (Window() != nullptr) {
    for (size_t at = 0; at < deferred.logLength; at += strlen(deferred.log + at) + 1) {
      AppendLogLine(false, deferred.log + at);
    }
    FlushLog();
  }
  DropKeptLog();
  return Window();
}

void SetStartTitle(HWND dialog, const char* title) {
  if (dialog == nullptr) dialog = Window();
  if (dialog != nullptr) {
    SetWindowTextA(dialog, title);
  } else if (deferred.active) {
    StrCopyBounded(deferred.title, title, sizeof(deferred.title));
    deferred.hasTitle = true;
  }
}

void SetDestinationText(HWND dialog, const char* text) {
  if (dialog == nullptr) dialog = Window();
  if (dialog != nullptr) {
    SetDlgItemTextA(dialog, kIdDestination, text);
  } else if (deferred.active) {
    StrCopyBounded(deferred.destination, text, sizeof(deferred.destination));
  }
}

void AddDestinationItem(HWND dialog, const char* text) {
  if (dialog == nullptr) dialog = Window();
  if (dialog != nullptr) {
    SendDlgItemMessageA(dialog, kIdDestination, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  } else if (deferred.active && deferred.itemCount < 2) {
    StrCopyBounded(deferred.items[deferred.itemCount++], text, kNameSize);
  }
}

void RunStartWithoutWindow(void (*prepareWindows)()) {
  deferred.active = true;
  deferred.prepare = prepareWindows;
  if (!GetCurrentDir(deferred.destination, sizeof(deferred.destination))) deferred.destination[0] = 0;
  RunOpening();
  deferred.active = false;
  DropKeptLog();
  HWND dialog = Window();
  if (dialog == nullptr) return;
  // Created late because the run has something to show: the same wait as
  // the modal start dialog's.
  if (!startDialogEnded) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    MSG msg;
    while (!startDialogEnded && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (IsDialogMessageA(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  DestroyWindow(dialog);
}

void DeferredUserInterface::AppendLogLine(bool error, const char* text) {
  if (deferred.active && sfx.mainWindow == nullptr) {
    if (!error) {
      sfx.logStarted = true;
      KeepLogLine(text);
      return;
    }
    EnsureStartDialog();
  }
  Win32UserInterface::AppendLogLine(error, text);
}

void DeferredUserInterface::SetProgress(uint32_t percent) {
  deferred.progress = percent;
  Win32UserInterface::SetProgress(percent);
}

void DeferredUserInterface::PumpOneMessage() {
  // No window, nothing to pump: looking into the queue would load the
  // window system.
  if (sfx.mainWindow == nullptr && sfx.silentFromCommandLine) return;
  Win32UserInterface::PumpOneMessage();
}

bool DeferredUserInterface::AskRetryWrite(const char* message) {
  EnsureStartDialog();
  return Win32UserInterface::AskRetryWrite(message);
}

void DeferredUserInterface::ShowFatalAndWait() {
  EnsureStartDialog();
  Win32UserInterface::ShowFatalAndWait();
}

int DeferredUserInterface::ShowPasswordDialog(const char* entryName, char* out) {
  EnsureStartDialog();
  return Win32UserInterface::ShowPasswordDialog(entryName, out);
}

ReplaceChoice DeferredUserInterface::ShowReplaceDialog(const char* name) {
  EnsureStartDialog();
  return Win32UserInterface::ShowReplaceDialog(name);
}

bool DeferredUserInterface::ShowRenameDialog(char* name) {
  EnsureStartDialog();
  return Win32UserInterface::ShowRenameDialog(name);
}

bool DeferredUserInterface::ShowNextVolumeDialog(char* name) {
  EnsureStartDialog();
  return Win32UserInterface::ShowNextVolumeDialog(name);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, wParam, lParam, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG: {
      if (lParam == kCreatedLate) {
        // Hidden until the run is over, like a silent run's dialog.
        SetUpWindow(dialog);
        ApplyDeferredState(dialog);
        return FALSE;
      }
      bool defaultFocus = OnInitDialog(dialog);
      // A silent run of level 1 has done all its work and ended the dialog
      // by now; unmapped it stays unseen (and Wine need not wait for a
      // window manager to take it down again).
      if (!startDialogEnded) ShowWindow(dialog, SW_SHOWNORMAL);
      return defaultFocus ? TRUE : FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kIdInstall:
          OnInstall();
          return TRUE;
        case kIdCancel:
          OnCancel(dialog);
          return TRUE;
        case kIdBrowse:
          BrowseForDestination(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}
