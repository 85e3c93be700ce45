// Win32 backend: registry values.
#include "platform/registry.h"

#include "platform/win32/windows_api.h"

namespace {

// Any value other than CurrentUser selects the local machine.
HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

}  // namespace

// bytes is both the room passed in and the stored size returned. Only REG_SZ and REG_EXPAND_SZ are
// accepted, and the latter is not expanded.
bool RegistryReadText(RegistryRoot root, const char* key, const char* name, char* out, size_t size) {
  HKEY handle;
  if (RegOpenKeyExA(RootKey(root), key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = DWORD(size);
  LONG result = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
  RegCloseKey(handle);
  // An empty value counts as missing.
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0) return false;
  // A stored text need not carry its terminator.
  if (bytes >= size && out[size - 1] != 0) return false;
  // With size 8 and a stored "abc" of 3 bytes without a terminator, out[3] is set to 0. A full 8
  // bytes whose last is not 0 was refused above.
  out[bytes < size ? bytes : size - 1] = 0;
  return true;
}

bool RegistryWriteText(RegistryRoot root, const char* key, const char* name, const char* text) {
  HKEY handle;
  DWORD disposition;
  if (RegCreateKeyExA(RootKey(root), key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, &disposition) != ERROR_SUCCESS) {
    return false;
  }
  // The byte count includes the terminator.
  LONG result = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(lstrlenA(text) + 1));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}
