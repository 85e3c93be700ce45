// The start dialog's text area: a rich edit in place of the template's plain
// edit, and the default page shown before the log begins.
#include "ui/win32/start_dialog.h"

#include <richedit.h>

#include "report/errors.h"
#include "driver/sfx_state.h"
#include "platform/paths.h"
#include "ui/win32/comment_viewer.h"

namespace {

constexpr LPARAM kTextLimit = 4194304;
constexpr size_t kPageSize = 8192;

}  // namespace

void ReplaceTextArea(HWND dialog) {
  HWND edit = GetDlgItem(dialog, kIdTextArea);
  if (edit == nullptr) return;
  RECT r;
  GetWindowRect(edit, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The rich edit 1.0 class: riched32.dll was loaded at start-up. Without it
  // the plain edit stays and the log comes without colour.
  HWND rich = CreateWindowExA(
      0, "RichEdit", "",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
      r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdTextArea)), GetModuleHandleA(nullptr), nullptr);
  if (rich == nullptr) return;
  // Same place in the tab order as the edit it replaces.
  SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(edit);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, kTextLimit);
}

void ClearTextArea(HWND area) {
  SendMessageA(area, EM_SETSEL, 0, -1);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void ShowDefaultPage(HWND dialog) {
  static char page[kPageSize];
  page[0] = 0;
  size_t length = 0;
  for (uint32_t id = MsgDefaultPageFirst; id <= MsgDefaultPageLast; id++) {
    const char* part = LoadMessage(id);
    length += Format(page + length, kPageSize - length, " %s", part);
    if (length >= kPageSize - 1) break;
  }
  if (sfx.silentLevel != 0) return;
  if (sfx.startViewer != nullptr) {
    sfx.startViewer->Show(GetModuleHandleA(nullptr), GetDlgItem(dialog, kIdTextArea), page);
  } else {
    SetDlgItemTextA(dialog, kIdTextArea, page);
  }
}

void Win32UserInterface::AppendLogLine(bool error, const char* text) {
  HWND dialog = static_cast<HWND>(sfx.mainWindow);
  if (dialog == nullptr) return;
  HWND area = GetDlgItem(dialog, kIdTextArea);
  if (!sfx.logStarted) {
    // The first line replaces the comment display by the log.
    if (sfx.startViewer != nullptr) sfx.startViewer->Hide();
    ShowWindow(area, SW_SHOW);
    ClearTextArea(area);
    sfx.logStarted = true;
  }
  SendMessageA(area, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format = {};
  format.cbSize = sizeof(format);
  SendMessageA(area, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD;
  if (error) {
    format.dwEffects |= CFE_BOLD;
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.crTextColor = RGB(160, 0, 0);
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(area, EM_SETSEL, 100000000, 100000000);
  if (error) {
    format.dwEffects = CFE_AUTOCOLOR;
    SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}
