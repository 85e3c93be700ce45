#include "ui/win32/prompt_dialogs.h"

#include <commdlg.h>
#include <cderr.h>

#include "report/errors.h"
#include "driver/sfx_state.h"
#include "platform/paths.h"

INT_PTR RunPromptDialog(const char* templateName, DLGPROC procedure, LPARAM parameter) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), templateName, static_cast<HWND>(sfx.mainWindow), procedure,
                         parameter);
}

void FormatNumber(uint32_t value, char* out) {
  // The separator is read once; the rest of the format is fixed.
  static char separator[2] = {0, 0};
  static bool known = false;
  if (!known) {
    char setting[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, setting, sizeof(setting));
    separator[0] = setting[0];
    known = true;
  }
  char digits[16];
  // Unsigned: sizes of 2 GiB and more are no negative numbers.
  Format(digits, sizeof(digits), "%u", value);
  NUMBERFMTA format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20) == 0) StrCopyBounded(out, digits, 20);
}

bool BrowseForFile(HWND owner, const char* title, char* name, const char* offerName) {
  // Pairs of display text and pattern, ended by an empty entry.
  char filter[512];
  size_t used = 0;
  auto add = [&](const char* text) {
    size_t n = lstrlenA(text) + 1;
    if (used + n + 1 > sizeof(filter)) return;
    CopyMemory(filter + used, text, n);
    used += n;
  };
  if (offerName != nullptr && offerName[0] != 0) {
    add(offerName);
    add(offerName);
  }
  add(LoadMessage(MsgAllFiles));
  add("*");
  filter[used] = 0;

  char folder[kNameSize];
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
  dialog.hwndOwner = owner;
  dialog.hInstance = GetModuleHandleA(nullptr);
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = name;
  dialog.nMaxFile = kNameSize;
  dialog.lpstrTitle = title;
  if (NamePart(name) == name && GetCurrentDirectoryA(sizeof(folder), folder) != 0) dialog.lpstrInitialDir = folder;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  if (GetOpenFileNameA(&dialog)) return true;
  // A name the dialog cannot start with: start it empty once more.
  if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
  name[0] = 0;
  return GetOpenFileNameA(&dialog) != FALSE;
}
