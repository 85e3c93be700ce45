// The start dialog's procedure: opening, Install, Cancel and Browse. The
// whole extraction runs inside the Install handler; the extraction code lets
// window messages through, so Cancel may arrive while Install is on the
// stack and then only changes runState and asks the dialog to end.
#include "ui/win32/start_dialog.h"

#include <commctrl.h>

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

// Answers whether the dialog manager should still give the first control
// the focus.
bool OnInitDialog(HWND dialog) {
  sfx.mainWindow = dialog;
  sfx.messageOwner = dialog;
  if (sfx.appIcon != nullptr) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(sfx.appIcon));
  if (sfx.appBitmap != nullptr) {
    SendDlgItemMessageA(dialog, kIdPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(sfx.appBitmap));
  }
  ReplaceTextArea(dialog);
  SendDlgItemMessageA(dialog, kIdProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));

  char folder[kNameSize];
  if (!GetCurrentDir(folder, sizeof(folder))) folder[0] = 0;
  SetDlgItemTextA(dialog, kIdDestination, folder);
  EnableAutoComplete(GetDlgItem(dialog, kIdDestination));

  sfx.logStarted = false;
  LoadSfxComment(&sfx);
  const char* script = sfx.commentText;
  if (script != nullptr) RunScriptPass(dialog, script, PassOptions);
  if (!sfx.logStarted) ShowDefaultPage(dialog);
  if (script != nullptr) {
    RunScriptPass(dialog, script, PassDialog);
    if (sfx.displayText != nullptr) {
      if (sfx.silentLevel == 0 && sfx.startViewer != nullptr) {
        sfx.startViewer->Show(GetModuleHandleA(nullptr), GetDlgItem(dialog, kIdTextArea), sfx.displayText);
      }
      MemFree(sfx.displayText);
      sfx.displayText = nullptr;
    }
    if (sfx.silentLevel != 1 && RunLicenseDialog(dialog) == 0) {
      sfx.runState = RunState::CancelRequested;
      EndStartDialog(dialog, 0);
      return false;
    }
    RunScriptPass(dialog, script, PassTempFolder);
  }

  if (sfx.silentLevel == 2) EnableWindow(GetDlgItem(dialog, kIdDestination), FALSE);
  if (sfx.tempMode) {
    EnableWindow(GetDlgItem(dialog, kIdDestination), FALSE);
    EnableWindow(GetDlgItem(dialog, kIdBrowse), FALSE);
  }

  if (sfx.silentLevel != 0 && sfx.runState == RunState::Running) {
    // Level 1 extracts before the dialog is ever shown; the others show it
    // first and then start by themselves.
    if (sfx.silentLevel == 1) {
      SendMessageA(dialog, WM_COMMAND, kIdInstall, 0);
      // Install has put the focus on the log; focusing it again would
      // select all of its text.
      return false;
    }
    PostMessageA(dialog, WM_COMMAND, kIdInstall, 0);
  }
  return true;
}

// Creates the destination with its missing parents and makes it the current
// directory, where the extraction writes.
bool EnterDestination(HWND dialog, const char* destination) {
  MakeFolderTree(destination, nullptr, false);
  if (destination[0] != 0 && SetCurrentDir(destination)) return true;
  char text[kNameSize + kMessageSize];
  Format(text, sizeof(text), "\"%s\"\n%s", destination, LoadMessage(MsgFolderNotAccessible));
  SetExitCode(Warning);
  MessageBoxA(dialog, text, LoadMessage(MsgError), MB_OK | MB_ICONEXCLAMATION);
  sfx.errorLines++;
  return false;
}

void OnInstall(HWND dialog) {
  // The button is disabled while extracting, but Enter or a posted command
  // could still reach us from inside the running extraction.
  if (sfx.extracting) return;
  char destination[kNameSize];
  GetDlgItemTextA(dialog, kIdDestination, destination, sizeof(destination));
  if (sfx.finished) {
    if (sfx.fatalShown) sfx.runState = RunState::Closing;
    EndStartDialog(dialog, 1);
    return;
  }
  HWND area = GetDlgItem(dialog, kIdTextArea);
  if (sfx.errorLines == 0) ClearTextArea(area);
  SetFocus(area);

  if (!EnterDestination(dialog, destination)) {
    EndStartDialog(dialog, 0);
    return;
  }
  StorePath(destination);
  sfx.extracting = true;
  EnableWindow(GetDlgItem(dialog, kIdBrowse), FALSE);
  EnableWindow(GetDlgItem(dialog, kIdDestination), FALSE);
  EnableWindow(GetDlgItem(dialog, kIdInstall), FALSE);

  RunScriptPass(dialog, sfx.commentText, PassPresetup);
  RunScriptPass(dialog, sfx.commentText, PassDelete);
  ExtractAll(sfx.moduleFileName);
  RunScriptPass(dialog, sfx.commentText, PassShortcuts);
  FlushLog();

  EnableWindow(GetDlgItem(dialog, kIdInstall), TRUE);
  sfx.extracting = false;
  if (sfx.errorLines > 0) {
    ShowInstallSummary(dialog);
  } else {
    EndStartDialog(dialog, 1);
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
  EndDialog(dialog, result);
}

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, wParam, lParam, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG: {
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
          OnInstall(dialog);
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
