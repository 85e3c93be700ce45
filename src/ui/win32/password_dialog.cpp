// The password prompt, GETPASSWORD1: the entry (or archive) name above a
// password edit of at most 127 characters.
#include "ui/win32/start_dialog.h"

#include "driver/sfx_state.h"
#include "ui/win32/localize_dialog.h"

namespace {

constexpr int kIdPassword = 101;
constexpr int kIdEntryName = 102;

struct PasswordRequest {
  const char* entryName;
  char* out;
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, wParam, lParam, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const PasswordRequest* request = reinterpret_cast<const PasswordRequest*>(lParam);
      SetDlgItemTextA(dialog, kIdEntryName, request->entryName);
      SendDlgItemMessageA(dialog, kIdPassword, EM_LIMITTEXT, kPasswordSize - 1, 0);
      return TRUE;  // the focus goes to the edit, the first tab stop
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          PasswordRequest* request = reinterpret_cast<PasswordRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
          GetDlgItemTextA(dialog, kIdPassword, request->out, kPasswordSize);
          // The edit's own copy goes before the window does.
          SetDlgItemTextA(dialog, kIdPassword, "");
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          SetDlgItemTextA(dialog, kIdPassword, "");
          EndDialog(dialog, 0);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

int Win32UserInterface::ShowPasswordDialog(const char* entryName, char* out) {
  FlushLog();  // the log up to this entry shows behind the prompt
  PasswordRequest request = {entryName, out};
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "GETPASSWORD1", static_cast<HWND>(sfx.mainWindow),
                                   PasswordDialogProc, reinterpret_cast<LPARAM>(&request));
  if (result == -1) return -1;
  return result == 1 ? 1 : 0;
}
