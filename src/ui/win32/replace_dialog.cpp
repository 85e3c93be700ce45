// REPLACEFILEDLG: the existing file against the archived one, with Yes, No,
// their "to all" forms, Rename and Cancel.
#include "ui/win32/prompt_dialogs.h"

#include <shellapi.h>

#include "report/errors.h"
#include "driver/sfx_state.h"
#include "platform/paths.h"
#include "ui/win32/localize_dialog.h"
#include "ui/win32/start_dialog.h"

namespace {

constexpr int kIdName = 101;
constexpr int kIdOldIcon = 102;
constexpr int kIdNewIcon = 103;
constexpr int kIdOldSize = 104;
constexpr int kIdNewSize = 105;
constexpr int kIdOldTime = 106;
constexpr int kIdNewTime = 107;

// Maps each button's command id to its choice; IDCANCEL, sent by Escape and the close box, counts
// as Cancel like button 113.
struct ButtonChoice {
  int id;
  ReplaceChoice choice;
};
constexpr ButtonChoice kButtons[] = {
    {108, ReplaceChoice::Yes},      {109, ReplaceChoice::No},      {110, ReplaceChoice::Rename},
    {111, ReplaceChoice::YesToAll}, {112, ReplaceChoice::NoToAll}, {113, ReplaceChoice::Cancel},
    {IDCANCEL, ReplaceChoice::Cancel},
};

// "modified on DATE TIME" in the user's short date and time without seconds.
void ShowTime(HWND dialog, int id, const FILETIME& localTime) {
  SYSTEMTIME st;
  // When the time cannot be converted, the field keeps the template's text.
  if (!FileTimeToSystemTime(&localTime, &st)) return;
  char date[51] = {}, time[51] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 50);
  GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, 50);
  char text[kNameSize];
  Format(text, sizeof(text), "%s %s %s", LoadMessage(MsgModifiedOn), date, time);
  SetDlgItemTextA(dialog, id, text);
}

void ShowSize(HWND dialog, int id, uint32_t size) {
  char number[20];
  FormatNumber(size, number);
  char text[kMessageSize + 24];
  Format(text, sizeof(text), "%s %s", number, LoadMessage(MsgBytes));
  SetDlgItemTextA(dialog, id, text);
}

void OnInitDialog(HWND dialog, const char* name) {
  char shown[kNameSize];
  StrCopyBounded(shown, name, sizeof(shown));
  // The backslash form is what the user sees and what the shell and FindFirstFileA are given.
  SlashToBackslash(shown, shown, sizeof(shown));
  SetDlgItemTextA(dialog, kIdName, shown);

  SHFILEINFOA info = {};
  HICON icon = nullptr;
  // The existing file's icon stands for the archived one too, since both carry the same name.
  if (SHGetFileInfoA(shown, 0, &info, sizeof(info), SHGFI_ICON) != 0) icon = info.hIcon;
  if (icon != nullptr) SendDlgItemMessageA(dialog, kIdOldIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(shown, &found);
  // With no existing entry found, only the name and the old icon are shown, and the archived side
  // stays empty as well.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

  FILETIME local;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local)) ShowTime(dialog, kIdOldTime, local);
  // Folders get no size; for files nFileSizeLow is passed to FormatNumber, which takes a uint32_t.
  if (!isFolder) ShowSize(dialog, kIdOldSize, found.nFileSizeLow);
  if (icon != nullptr) SendDlgItemMessageA(dialog, kIdNewIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  // The archive's time is a local time already.
  FILETIME archived;
  // newFileTime holds a DOS date in its high word and a DOS time in its low word.
  if (DosDateTimeToFileTime(HIWORD(sfx.newFileTime), LOWORD(sfx.newFileTime), &archived)) {
    ShowTime(dialog, kIdNewTime, archived);
  }
  // When the existing entry is a folder and the archived size is zero, the new size field stays
  // empty.
  if (!(isFolder && sfx.newFileSize == 0)) ShowSize(dialog, kIdNewSize, sfx.newFileSize);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  LocalizeDialogMessage(dialog, message, wParam, lParam, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(dialog, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      for (const ButtonChoice& b : kButtons) {
        if (LOWORD(wParam) != b.id) continue;
        // Both icon controls show the one icon the shell gave.
        SendDlgItemMessageA(dialog, kIdNewIcon, STM_SETICON, 0, 0);
        HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, kIdOldIcon, STM_SETICON, 0, 0));
        if (icon != nullptr) DestroyIcon(icon);
        // Adding 1 keeps every choice apart from 0 and -1, which DialogBoxParam answers when the
        // dialog could not run; a choice of value 0 ends the dialog with 1.
        EndDialog(dialog, static_cast<INT_PTR>(b.choice) + 1);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

ReplaceChoice Win32UserInterface::ShowReplaceDialog(const char* name) {
  FlushLog();  // the log up to this entry shows behind the prompt
  INT_PTR result = RunPromptDialog("REPLACEFILEDLG", ReplaceDialogProc, reinterpret_cast<LPARAM>(name));
  // A result of 0 or -1 means the dialog was not shown, so no choice was made.
  if (result <= 0) return ReplaceChoice::NotShown;
  return static_cast<ReplaceChoice>(result - 1);
}
