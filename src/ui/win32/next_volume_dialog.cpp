// ASKNEXTVOL: the name of the next volume when it is not found, with a
// Browse button for the open-file dialog.
#include "ui/win32/prompt_dialogs.h"

#include "report/errors.h"
#include "platform/paths.h"
#include "ui/win32/localize_dialog.h"
#include "ui/win32/start_dialog.h"

namespace {

constexpr int kIdName = 101;
constexpr int kIdBrowseVolume = 102;

void OnBrowse(HWND dialog) {
  // A copy: a cancelled browse leaves the field as it was.
  char chosen[kNameSize];
  GetDlgItemTextA(dialog, kIdName, chosen, sizeof(chosen));
  char offer[kNameSize];
  StrCopyBounded(offer, NamePart(chosen), sizeof(offer));
  if (BrowseForFile(dialog, LoadMessage(MsgNextVolume), chosen, offer)) SetDlgItemTextA(dialog, kIdName, chosen);
}

INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, wParam, lParam, "ASKNEXTVOL");
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SendDlgItemMessageA(dialog, kIdName, EM_LIMITTEXT, kNameSize - 1, 0);
      SetDlgItemTextA(dialog, kIdName, reinterpret_cast<const char*>(lParam));
      // The name is what the user most likely corrects.
      SetFocus(GetDlgItem(dialog, kIdName));
      SendDlgItemMessageA(dialog, kIdName, EM_SETSEL, 0, -1);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          GetDlgItemTextA(dialog, kIdName, reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER)), kNameSize);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case kIdBrowseVolume:
          OnBrowse(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool Win32UserInterface::ShowNextVolumeDialog(char* name) {
  FlushLog();  // the log up to this entry shows behind the prompt
  return RunPromptDialog("ASKNEXTVOL", NextVolumeDialogProc, reinterpret_cast<LPARAM>(name)) == 1;
}
