// Win32 backend: security descriptors and privileges.
#include "platform/file_handle.h"
#include "platform/nt_security.h"
#include "platform/win32/windows_api.h"

// True on the NT family, where NtMajorVersion is non-zero.
bool OsNtFamily() { return NtMajorVersion() != 0; }

// The token gets only TOKEN_ADJUST_PRIVILEGES and is released with OsCloseToken.
bool OsOpenAdjustToken(intptr_t* token) {
  HANDLE h = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &h)) return false;
  *token = reinterpret_cast<intptr_t>(h);
  return true;
}

bool OsEnablePrivilege(intptr_t token, const char* privilege) {
  TOKEN_PRIVILEGES p;
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The privilege name is translated to the LUID the token knows it by.
  if (!LookupPrivilegeValueA(nullptr, privilege, &p.Privileges[0].Luid)) return false;
  // Success of the call alone does not mean that the privilege was held.
  return AdjustTokenPrivileges(reinterpret_cast<HANDLE>(token), FALSE, &p, 0, nullptr, nullptr) &&
         GetLastError() == ERROR_SUCCESS;
}

void OsCloseToken(intptr_t token) { CloseHandle(reinterpret_cast<HANDLE>(token)); }

// A wide name is used when given. information chooses which parts of the descriptor are applied;
// the cast only removes const for the API.
bool OsSetFileSecurity(const char* name, const wchar16* wideName, uint32_t information, const void* descriptor) {
  PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
  if (wideName != nullptr) return SetFileSecurityW(reinterpret_cast<LPCWSTR>(wideName), information, sd) != FALSE;
  return SetFileSecurityA(name, information, sd) != FALSE;
}
