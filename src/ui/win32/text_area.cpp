// The start dialog's text area: a rich edit in place of the template's plain
// edit, and the default page shown before the log begins.
#include "ui/win32/start_dialog.h"

#include <richedit.h>

#include <cstring>

#include "report/errors.h"
#include "driver/sfx_state.h"
#include "platform/paths.h"
#include "ui/win32/comment_viewer.h"

namespace {

constexpr LPARAM kTextLimit = 4194304;
constexpr size_t kPageSize = 8192;

// Plain log lines wait here and reach the text area together, at most once
// per interval: one insertion per line made a run of many small files
// spend most of its time laying out, scrolling and repainting the log.
// Every line still arrives, in order; only the screen is updated less often.
constexpr size_t kPendingSize = 32768;
constexpr DWORD kLogInterval = 100;
char pendingLog[kPendingSize];
size_t pendingLength = 0;
DWORD lastLogUpdate = 0;

HWND TextArea() {
  HWND dialog = static_cast<HWND>(sfx.mainWindow);
  return dialog != nullptr ? GetDlgItem(dialog, kIdTextArea) : nullptr;
}

void SelectEnd(HWND area) { SendMessageA(area, EM_SETSEL, 100000000, 100000000); }

// The caret goes after the last character and gets the format of a plain
// line (bold masked off) or of an error line (bold, dark red).
CHARFORMATA SetLineFormat(HWND area, bool error) {
  SelectEnd(area);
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
  return format;
}

}  // namespace

void FlushLog() {
  if (pendingLength == 0) return;
  HWND area = TextArea();
  if (area != nullptr) {
    SetLineFormat(area, false);
    SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pendingLog));
  }
  pendingLength = 0;
  pendingLog[0] = 0;
  lastLogUpdate = GetTickCount();
}

void FlushLogIfDue() {
  if (pendingLength != 0 && GetTickCount() - lastLogUpdate >= kLogInterval) FlushLog();
}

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
  // Lines not yet shown go with the rest.
  pendingLength = 0;
  pendingLog[0] = 0;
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
  if (!sfx.logStarted) {
    // The first line replaces the comment display by the log.
    HWND area = GetDlgItem(dialog, kIdTextArea);
    if (sfx.startViewer != nullptr) sfx.startViewer->Hide();
    ShowWindow(area, SW_SHOW);
    ClearTextArea(area);
    sfx.logStarted = true;
  }
  size_t length = strlen(text);
  if (!error && length + 3 <= kPendingSize) {
    if (pendingLength + length + 3 > kPendingSize) FlushLog();
    memcpy(pendingLog + pendingLength, text, length);
    memcpy(pendingLog + pendingLength + length, "\r\n", 3);
    pendingLength += length + 2;
    FlushLogIfDue();
    return;
  }
  // An error line stands out at once, after the lines before it.
  FlushLog();
  HWND area = GetDlgItem(dialog, kIdTextArea);
  CHARFORMATA format = SetLineFormat(area, error);
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SelectEnd(area);
  if (error) {
    format.dwEffects = CFE_AUTOCOLOR;
    SendMessageA(area, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(area, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
  lastLogUpdate = GetTickCount();
}
