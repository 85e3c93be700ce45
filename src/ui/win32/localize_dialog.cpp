// Translation, scaling and mirroring of the stub's dialogs. Positions are
// computed from the dialog's measured frame so that any border style scales
// the same way; every division truncates toward zero.
#include "ui/win32/localize_dialog.h"

#include "platform/types.h"
#include "report/catalog.h"

namespace {

constexpr int kMaxChildren = 512;

}  // namespace

void DecideDirection() {
  catalog.rightToLeft =
      FindResourceA(GetModuleHandleA(nullptr), "RTL", MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr ||
      CatalogAsksRightToLeft();
}

void LocalizeDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const char* dialogName) {
  (void)wParam;
  (void)lParam;
  if (message == WM_SETFONT) {
    // Sent before the controls are made, so they are mirrored with it.
    if (catalog.rightToLeft) {
      SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    LocalizeDialog(dialog, dialogName);
  }
}

void LocalizeDialog(HWND dialog, const char* dialogName) {
  int32_t h = 100, v = 100;
  bool scaled = DialogScale(dialogName, &h, &v);
  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  int32_t borderWidth = window.right - window.left + 1 - client.right;
  int32_t borderHeight = window.bottom - window.top + 1 - client.bottom;
  if (scaled) {
    SetWindowPos(dialog, nullptr, 0, 0, client.right * h / 100 + borderWidth, client.bottom * v / 100 + borderHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  char text[kNameSize];
  if (GetWindowTextA(dialog, text, sizeof(text)) > 0) {
    Translate('$', dialogName, text, text);
    SetWindowTextA(dialog, text);
  }
  borderHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  bool mirrored = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int n = 0; child != nullptr && n < kMaxChildren; n++) {
    if (GetWindowTextA(child, text, sizeof(text)) > 0) {
      Translate('$', dialogName, text, text);
      SetWindowTextA(child, text);
    }
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      int32_t left = (r.left - window.left - borderWidth / 2) * h / 100;
      if (mirrored) {
        // A mirrored dialog places its children from its right edge: take
        // the position in its own (mirrored) client coordinates.
        RECT c = r;
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&c), 2);
        left = (c.left < c.right ? c.left : c.right) * h / 100;
      }
      int32_t top = (r.top - window.top - borderHeight) * v / 100;
      int32_t width = (r.right - r.left + 1) * h / 100;
      int32_t height = (r.bottom - r.top + 1) * v / 100;
      SetWindowPos(child, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}
