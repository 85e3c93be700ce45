// Progress, message pump, write-error prompt, the summary after Install and
// the wait after a fatal error, all on the start dialog.
#include "ui/win32/start_dialog.h"

#include <commctrl.h>

#include "report/errors.h"
#include "driver/destination.h"
#include "driver/sfx_state.h"

namespace {

constexpr DWORD kPumpInterval = 10;

// Hands a message taken from the queue to the start dialog's keyboard
// handling (Tab, Enter, Escape) or to its window.
void Dispatch(MSG* msg) {
  HWND dialog = static_cast<HWND>(sfx.mainWindow);
  if (dialog != nullptr && IsDialogMessageA(dialog, msg)) return;
  TranslateMessage(msg);
  DispatchMessageA(msg);
}

}  // namespace

void Win32UserInterface::SetProgress(uint32_t percent) {
  // Called for every read; only a new position is worth a window message.
  static uint32_t shown = 0xFFFFFFFF;
  HWND dialog = static_cast<HWND>(sfx.mainWindow);
  if (dialog == nullptr || percent == shown) return;
  SendDlgItemMessageA(dialog, kIdProgress, PBM_SETPOS, percent, 0);
  shown = percent;
}

void Win32UserInterface::PumpOneMessage() {
  // Called for every file, read and write. Looking into the queue is a
  // round trip to the window system each time (under Wine one to its
  // server), which cost more than writing a small file; at this pace
  // Cancel, painting and the log stay prompt.
  static bool pumped = false;
  static DWORD lastPump = 0;
  DWORD now = GetTickCount();
  if (pumped && now - lastPump < kPumpInterval) return;
  pumped = true;
  lastPump = now;
  FlushLogIfDue();
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return;
  // A quit request belongs to the dialog's own loop; put it back.
  if (msg.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(msg.wParam));
    return;
  }
  Dispatch(&msg);
}

bool Win32UserInterface::AskRetryWrite(const char* message) {
  FlushLog();
  return MessageBoxA(static_cast<HWND>(sfx.messageOwner), message, LoadMessage(MsgError),
                     MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

namespace {

void WaitForClose() {
  HWND dialog = static_cast<HWND>(sfx.mainWindow);
  if (dialog == nullptr) return;
  HWND install = GetDlgItem(dialog, kIdInstall);
  SetWindowTextA(install, LoadMessage(MsgClose));
  // Disabled while extracting; now it is the way out.
  EnableWindow(install, TRUE);
  // Cancel already closed the dialog: the user knows why the run stops.
  if (sfx.runState == RunState::Closing) return;
  // Shown even in silent runs, so that the user sees why the run stopped.
  ShowWindow(dialog, SW_SHOW);
  if (sfx.commentText == nullptr && !sfx.logStarted) {
    // Nothing to read: Install (now Close) ends the dialog at once.
    SendMessageA(dialog, WM_COMMAND, kIdInstall, 0);
  }
  // Close or Cancel sets Closing; wait for it without spinning.
  MSG msg;
  while (sfx.runState != RunState::Closing) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    Dispatch(&msg);
  }
}

}  // namespace

void Win32UserInterface::ShowFatalAndWait() {
  FlushLog();
  WaitForClose();
  // A temp destination goes even when the run ends early.
  if (sfx.tempMode) RemoveTempFolder();
}

void ShowInstallSummary(HWND dialog) {
  FlushLog();
  sfx.finished = true;
  SetDlgItemTextA(dialog, kIdInstall, LoadMessage(MsgClose));
  uint32_t id = MsgErrorsEncountered;
  if (errorState.exitCode == CreateError) id = MsgFilesNotCreated;
  if (errorState.exitCode == CrcError) id = MsgFilesCorrupt;
  MessageBoxA(dialog, LoadMessage(id), LoadMessage(MsgError), MB_OK | MB_ICONEXCLAMATION);
}
