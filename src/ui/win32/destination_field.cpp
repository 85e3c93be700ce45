// The destination field of the start dialog: file-system auto-completion
// and the folder browser behind the Browse button.
#include "ui/win32/start_dialog.h"

#include <shlobj.h>

#include "report/errors.h"
#include "platform/file_handle.h"

IMalloc* shellAllocator = nullptr;

void EnableAutoComplete(HWND combo) {
  // Only from Windows 2000 on, and only when shlwapi.dll is already there:
  // it is not worth loading for this.
  if (NtMajorVersion() < 5) return;
  HMODULE shlwapi = GetModuleHandleA("shlwapi.dll");
  if (shlwapi == nullptr) return;
  using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
  auto autoComplete = reinterpret_cast<AutoCompleteFn>(
      reinterpret_cast<void*>(GetProcAddress(shlwapi, "SHAutoComplete")));
  if (autoComplete == nullptr) return;
  HWND edit = combo;
  char className[16];
  if (GetClassNameA(combo, className, sizeof(className)) == 0 || lstrcmpiA(className, "EDIT") != 0) {
    edit = FindWindowExA(combo, nullptr, "EDIT", nullptr);
  }
  if (edit != nullptr) autoComplete(edit, 0x10);  // SHACF_FILESYSTEM
}

void BrowseForDestination(HWND dialog) {
  if (shellAllocator == nullptr) return;
  char displayName[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = LoadMessage(MsgSelectDestination);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST folder = SHBrowseForFolderA(&info);
  if (folder == nullptr) return;
  char path[MAX_PATH];
  if (SHGetPathFromIDListA(folder, path)) SetDlgItemTextA(dialog, kIdDestination, path);
  shellAllocator->Free(folder);
}
