/*
 * Runs the licence dialog. On creation it fills the picture, prepares the text area and runs the
 * script's licence pass. With no licence text it ends at once as accepted; otherwise it shows the
 * text through the comment viewer or as plain window text. Accept or Decline closes the viewer
 * first and ends the dialog with 1 or 0.
 */
#include "ui/win32/license_dialog.h"

#include <richedit.h>

#include "driver/script.h"
#include "driver/sfx_state.h"
#include "platform/text.h"
#include "ui/win32/comment_viewer.h"
#include "ui/win32/localize_dialog.h"

namespace {

constexpr int kIdLicensePicture = 102;
constexpr int kIdLicenseText = 101;

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs before the switch, so the dialog is mirrored, translated and scaled before its own setup.
  LocalizeDialogMessage(dialog, message, wParam, lParam, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      if (sfx.appBitmap != nullptr) {
        SendDlgItemMessageA(dialog, kIdLicensePicture, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(sfx.appBitmap));
      }
      HWND area = GetDlgItem(dialog, kIdLicenseText);
      // Rich edit requests; a plain edit ignores them.
      SendMessageA(area, EM_EXLIMITTEXT, 0, 65536);
      SendMessageA(area, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
      RunScriptPass(dialog, sfx.commentText, PassLicense);
      // The pass left no licence text, so the dialog ends as accepted with 1.
      if (sfx.licenseText == nullptr) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (sfx.licenseViewer != nullptr) {
        // Show needs the text only until it returns, so freeing it just below is allowed.
        sfx.licenseViewer->Show(GetModuleHandleA(nullptr), area, sfx.licenseText);
      } else {
        SetWindowTextA(area, sfx.licenseText);
      }
      MemFree(sfx.licenseText);
      sfx.licenseText = nullptr;
      // Accept has the focus, not the text (which would be selected).
      SetFocus(GetDlgItem(dialog, IDOK));
      // FALSE keeps the focus set above instead of the default first control.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // The viewer's window, and with it the browser control, goes before the dialog is
        // destroyed.
        if (sfx.licenseViewer != nullptr) sfx.licenseViewer->Hide();
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

INT_PTR RunLicenseDialog(HWND owner) {
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), "LICENSEDLG", owner, LicenseDialogProc, 0);
  // A dialog that cannot be shown cannot be accepted either.
  return result == 1 ? 1 : 0;
}
