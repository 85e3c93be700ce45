#pragma once
// The start dialog and the Win32 user interface of the stub.
#include <windows.h>
// Win16 names that windows.h still maps onto the code-page calls; they
// clash with our own OemToAnsi and AnsiToOem.
#undef OemToAnsi
#undef AnsiToOem

#include "report/user_interface.h"

// Control identifiers of STARTDLG.
constexpr int kIdInstall = IDOK;
constexpr int kIdCancel = IDCANCEL;
constexpr int kIdDestination = 101;
constexpr int kIdBrowse = 102;
constexpr int kIdTextArea = 103;
constexpr int kIdProgress = 104;
constexpr int kIdPicture = 105;

// The shell's allocator, which frees the folder browser's item lists; null
// when the shell gave none (Browse then does nothing).
extern IMalloc* shellAllocator;

// EndDialog for the start dialog; every ending goes through it, so that an
// opening that ended the dialog does not show it.
void EndStartDialog(HWND dialog, int result);

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A run made silent on the command line: the opening and Install without
// the start dialog, which is created (hidden) only when the run needs it
// (an error line, a prompt, a message box, a fatal error) and shown at the
// end when it was. prepareWindows loads what dialogs need first.
void RunStartWithoutWindow(void (*prepareWindows)());
// The start dialog, created now if the run began without it; null when
// there is none.
HWND EnsureStartDialog();
// The script's changes to the start dialog (dialog null: the start dialog,
// or the state kept for it while it does not exist).
void SetStartTitle(HWND dialog, const char* title);
void SetDestinationText(HWND dialog, const char* text);
void AddDestinationItem(HWND dialog, const char* text);

// Start dialog pieces used by the procedure.
void ReplaceTextArea(HWND dialog);
void ClearTextArea(HWND area);
void ShowDefaultPage(HWND dialog);
// Plain log lines reach the text area in batches: FlushLog writes what is
// waiting now (before anything the user is asked or shown, and at the end
// of the run), FlushLogIfDue only once the update interval has passed.
void FlushLog();
void FlushLogIfDue();
void EnableAutoComplete(HWND combo);
void BrowseForDestination(HWND dialog);
// Install ended with error lines: Install becomes Close, and a message box
// says what kind of trouble it was.
void ShowInstallSummary(HWND dialog);

// Log, progress, message pump and the fatal-error wait on the start dialog.
class Win32UserInterface : public UserInterface {
 public:
  void AppendLogLine(bool error, const char* text) override;
  void SetProgress(uint32_t percent) override;
  void PumpOneMessage() override;
  bool AskRetryWrite(const char* message) override;
  void ShowFatalAndWait() override;
  int ShowPasswordDialog(const char* entryName, char* out) override;  // password_dialog.cpp
  ReplaceChoice ShowReplaceDialog(const char* name) override;
  bool ShowRenameDialog(char* name) override;
  bool ShowNextVolumeDialog(char* name) override;
};

// The same, for runs that may start without the start dialog: log lines are
// kept until it exists, and prompts create it first.
class DeferredUserInterface : public Win32UserInterface {
 public:
  void AppendLogLine(bool error, const char* text) override;
  void SetProgress(uint32_t percent) override;
  void PumpOneMessage() override;
  bool AskRetryWrite(const char* message) override;
  void ShowFatalAndWait() override;
  int ShowPasswordDialog(const char* entryName, char* out) override;
  ReplaceChoice ShowReplaceDialog(const char* name) override;
  bool ShowRenameDialog(char* name) override;
  bool ShowNextVolumeDialog(char* name) override;
};
