// RENAMEDLG: a new name for the archived file when the old one is taken.
#include "ui/win32/prompt_dialogs.h"

#include "platform/paths.h"
#include "report/prompts.h"
#include "ui/win32/localize_dialog.h"
#include "ui/win32/start_dialog.h"

namespace {

constexpr int kIdOldName = 101;
constexpr int kIdNewName = 102;
constexpr int kMaxNewName = 79;

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, wParam, lParam, "RENAMEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      const char* name = reinterpret_cast<const char*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDlgItemTextA(dialog, kIdOldName, name);
      // Only the first 79 characters are taken: the field holds no more,
      // so that what is shown is what is used.
      SendDlgItemMessageA(dialog, kIdNewName, EM_LIMITTEXT, kMaxNewName, 0);
      SetDlgItemTextA(dialog, kIdNewName, name);
      // Straight to the name to edit, all of it selected.
      SetFocus(GetDlgItem(dialog, kIdNewName));
      SendDlgItemMessageA(dialog, kIdNewName, EM_SETSEL, 0, -1);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        char typed[kMaxNewName + 1];
        GetDlgItemTextA(dialog, kIdNewName, typed, sizeof(typed));
        if (!IsAcceptableNewName(typed)) {
          // Refused: the dialog stays with the name selected for another go.
          MessageBeep(MB_ICONEXCLAMATION);
          HWND edit = GetDlgItem(dialog, kIdNewName);
          SetFocus(edit);
          SendMessageA(edit, EM_SETSEL, 0, -1);
          return TRUE;
        }
        StrCopyBounded(reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER)), typed, kNameSize);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool Win32UserInterface::ShowRenameDialog(char* name) {
  FlushLog();  // the log up to this entry shows behind the prompt
  return RunPromptDialog("RENAMEDLG", RenameDialogProc, reinterpret_cast<LPARAM>(name)) == 1;
}
