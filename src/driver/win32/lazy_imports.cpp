// The shell, common-control, common-dialog and COM libraries are loaded on
// first use instead of at process start. A silent run without trouble never
// calls them, and under Wine loading them (and the window system they pull
// in) cost more than extracting a small archive.
//
// Each function below gets the import slot the compiler calls through
// (__imp__Name@bytes, what the system headers' declarations refer to). The
// slot starts at a small thunk that loads the library, looks the function
// up, stores it in the slot and jumps to it with the caller's arguments
// untouched, so that every later call goes straight to the library.
#include <windows.h>

#include "report/errors.h"

// Library, function, the argument bytes of its stdcall name.
#define VEK_LAZY_IMPORTS(X)                      \
  X(0, "comctl32.dll", InitCommonControls, 0)    \
  X(1, "comdlg32.dll", CommDlgExtendedError, 0)  \
  X(2, "comdlg32.dll", GetOpenFileNameA, 4)      \
  X(3, "shell32.dll", SHBrowseForFolderA, 4)     \
  X(4, "shell32.dll", SHChangeNotify, 16)        \
  X(5, "shell32.dll", SHFileOperationA, 4)       \
  X(6, "shell32.dll", SHGetFileInfoA, 20)        \
  X(7, "shell32.dll", SHGetMalloc, 4)            \
  X(8, "shell32.dll", SHGetPathFromIDListA, 8)   \
  X(9, "shell32.dll", SHGetSpecialFolderLocation, 12) \
  X(10, "shell32.dll", ShellExecuteExA, 4)       \
  X(11, "ole32.dll", CLSIDFromString, 8)         \
  X(12, "ole32.dll", CoCreateInstance, 20)       \
  X(13, "ole32.dll", CreateStreamOnHGlobal, 12)  \
  X(14, "ole32.dll", OleInitialize, 4)           \
  X(15, "ole32.dll", OleUninitialize, 0)         \
  X(16, "oleaut32.dll", SysAllocString, 4)       \
  X(17, "oleaut32.dll", SysFreeString, 4)        \
  X(18, "oleaut32.dll", VariantInit, 4)

// The slot and the thunk of one function. The thunk passes its index to
// LazyImportCommon, which resolves it and jumps on.
#define VEK_LAZY_THUNK(index, dll, name, bytes)                   \
  asm(".data\n"                                                   \
      ".globl __imp__" #name "@" #bytes "\n"                      \
      ".p2align 2\n"                                              \
      "__imp__" #name "@" #bytes ": .long _vekLazyThunk" #index "\n" \
      ".text\n"                                                   \
      "_vekLazyThunk" #index ": pushl $" #index "\n"              \
      "jmp _vekLazyImportCommon\n");
VEK_LAZY_IMPORTS(VEK_LAZY_THUNK)

// Called with the index on the stack above the caller's return address:
// resolve, drop the index, and enter the function as if called directly.
asm(".text\n"
    "_vekLazyImportCommon:\n"
    "call _vekResolveLazyImport\n"
    "addl $4, %esp\n"
    "jmp *%eax\n");

#define VEK_LAZY_SLOT(index, dll, name, bytes) extern "C" void* vekLazySlot##index __asm__("__imp__" #name "@" #bytes);
VEK_LAZY_IMPORTS(VEK_LAZY_SLOT)

namespace {

struct LazyImport {
  const char* library;
  const char* name;
  void** slot;
};

#define VEK_LAZY_ENTRY(index, dll, name, bytes) {dll, #name, &vekLazySlot##index},
const LazyImport kLazyImports[] = {VEK_LAZY_IMPORTS(VEK_LAZY_ENTRY)};

}  // namespace

extern "C" void* __cdecl vekResolveLazyImport(int index) {
  const LazyImport& entry = kLazyImports[index];
  // The library's own state must survive what the function may set.
  DWORD lastError = GetLastError();
  HMODULE module = LoadLibraryA(entry.library);
  FARPROC address = module != nullptr ? GetProcAddress(module, entry.name) : nullptr;
  // A system library without its function: the program could not have
  // started with it imported the usual way either.
  if (address == nullptr) ExitProcess(FatalError);
  *entry.slot = reinterpret_cast<void*>(address);
  SetLastError(lastError);
  return *entry.slot;
}
