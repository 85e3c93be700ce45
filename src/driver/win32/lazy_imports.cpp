// The window-system, shell, common-control, common-dialog and COM libraries
// are loaded on first use instead of at process start. A silent run without
// trouble never calls them, and under Wine loading them (with the display
// driver and fonts that user32 and gdi32 bring) cost more than extracting a
// small archive. Only kernel32, advapi32 and msvcrt load at start; the
// end-to-end tests check that with the loader's trace.
//
// Each function below gets the import slot the compiler calls through
// (__imp__Name@bytes, what the system headers' declarations refer to). The
// slot starts at a small thunk that loads the library, looks the function
// up, stores it in the slot and jumps to it with the caller's arguments
// untouched, so that every later call goes straight to the library.
// A function of these libraries missing here would be imported the usual
// way and load its library at start again.
#include <windows.h>

#include "report/errors.h"

#define VEK_LAZY_LIBRARIES(X) \
  X(User32, "user32.dll")     \
  X(Gdi32, "gdi32.dll")       \
  X(Comctl32, "comctl32.dll") \
  X(Comdlg32, "comdlg32.dll") \
  X(Shell32, "shell32.dll")   \
  X(Ole32, "ole32.dll")       \
  X(OleAut32, "oleaut32.dll")

// Library, function, the argument bytes of its stdcall name.
#define VEK_LAZY_IMPORTS(X) \
  X(User32, CreateDialogParamA, 20)          \
  X(User32, CreateWindowExA, 48)             \
  X(User32, DefWindowProcA, 16)              \
  X(User32, DestroyIcon, 4)                  \
  X(User32, DestroyWindow, 4)                \
  X(User32, DialogBoxParamA, 20)             \
  X(User32, DispatchMessageA, 4)             \
  X(User32, EnableWindow, 8)                 \
  X(User32, EndDialog, 8)                    \
  X(User32, FindWindowExA, 16)               \
  X(User32, GetClassNameA, 12)               \
  X(User32, GetClientRect, 8)                \
  X(User32, GetDlgItem, 8)                   \
  X(User32, GetDlgItemTextA, 16)             \
  X(User32, GetMessageA, 16)                 \
  X(User32, GetParent, 4)                    \
  X(User32, GetSysColor, 4)                  \
  X(User32, GetSystemMetrics, 4)             \
  X(User32, GetWindow, 8)                    \
  X(User32, GetWindowLongA, 8)               \
  X(User32, GetWindowRect, 8)                \
  X(User32, GetWindowTextA, 12)              \
  X(User32, IsDialogMessageA, 8)             \
  X(User32, IsWindow, 4)                     \
  X(User32, IsWindowVisible, 4)              \
  X(User32, LoadBitmapA, 8)                  \
  X(User32, LoadCursorA, 8)                  \
  X(User32, LoadIconA, 8)                    \
  X(User32, MapWindowPoints, 16)             \
  X(User32, MessageBeep, 4)                  \
  X(User32, MessageBoxA, 16)                 \
  X(User32, MsgWaitForMultipleObjects, 20)   \
  X(User32, PeekMessageA, 20)                \
  X(User32, PostMessageA, 16)                \
  X(User32, PostQuitMessage, 4)              \
  X(User32, RegisterClassA, 4)               \
  X(User32, SendDlgItemMessageA, 20)         \
  X(User32, SendMessageA, 16)                \
  X(User32, SetDlgItemTextA, 12)             \
  X(User32, SetFocus, 4)                     \
  X(User32, SetRectEmpty, 4)                 \
  X(User32, SetWindowLongA, 12)              \
  X(User32, SetWindowPos, 28)                \
  X(User32, SetWindowTextA, 8)               \
  X(User32, ShowWindow, 8)                   \
  X(User32, TranslateMessage, 4)             \
  X(User32, UpdateWindow, 4)                 \
  X(User32, WaitForInputIdle, 8)             \
  X(Gdi32, DeleteObject, 4)                  \
  X(Comctl32, InitCommonControls, 0)         \
  X(Comdlg32, CommDlgExtendedError, 0)       \
  X(Comdlg32, GetOpenFileNameA, 4)           \
  X(Shell32, SHBrowseForFolderA, 4)          \
  X(Shell32, SHChangeNotify, 16)             \
  X(Shell32, SHFileOperationA, 4)            \
  X(Shell32, SHGetFileInfoA, 20)             \
  X(Shell32, SHGetMalloc, 4)                 \
  X(Shell32, SHGetPathFromIDListA, 8)        \
  X(Shell32, SHGetSpecialFolderLocation, 12) \
  X(Shell32, ShellExecuteExA, 4)             \
  X(Ole32, CLSIDFromString, 8)               \
  X(Ole32, CoCreateInstance, 20)             \
  X(Ole32, CreateStreamOnHGlobal, 12)        \
  X(Ole32, OleInitialize, 4)                 \
  X(Ole32, OleUninitialize, 0)               \
  X(OleAut32, SysAllocString, 4)             \
  X(OleAut32, SysFreeString, 4)              \
  X(OleAut32, VariantInit, 4)

#define VEK_LAZY_LIBRARY(library, file) \
  asm(".section .rdata,\"dr\"\n"        \
      "_vekLazyLibrary" #library ": .asciz \"" file "\"\n");
VEK_LAZY_LIBRARIES(VEK_LAZY_LIBRARY)

// The slot, the record (slot, library, name) and the thunk of one function.
// The thunk passes its record to LazyImportCommon, which resolves it and
// jumps on.
#define VEK_LAZY_THUNK(library, name, bytes)                                          \
  asm(".data\n"                                                                       \
      ".globl __imp__" #name "@" #bytes "\n"                                          \
      ".p2align 2\n"                                                                  \
      "__imp__" #name "@" #bytes ": .long 1f\n"                                       \
      ".section .rdata,\"dr\"\n"                                                      \
      ".p2align 2\n"                                                                  \
      "2: .long __imp__" #name "@" #bytes ", _vekLazyLibrary" #library ", 3f\n"       \
      "3: .asciz \"" #name "\"\n"                                                     \
      ".text\n"                                                                       \
      "1: pushl $2b\n"                                                                \
      "jmp _vekLazyImportCommon\n");
VEK_LAZY_IMPORTS(VEK_LAZY_THUNK)

// Called with the record on the stack above the caller's return address:
// resolve, drop the record, and enter the function as if called directly.
asm(".text\n"
    "_vekLazyImportCommon:\n"
    "call _vekResolveLazyImport\n"
    "addl $4, %esp\n"
    "jmp *%eax\n");

namespace {

struct LazyImport {
  void** slot;
  const char* library;
  const char* name;
};

}  // namespace

extern "C" void* __cdecl vekResolveLazyImport(const LazyImport* entry) {
  // The library's own state must survive what the function may set.
  DWORD lastError = GetLastError();
  HMODULE module = LoadLibraryA(entry->library);
  FARPROC address = module != nullptr ? GetProcAddress(module, entry->name) : nullptr;
  // A system library without its function: the program could not have
  // started with it imported the usual way either.
  if (address == nullptr) ExitProcess(FatalError);
  *entry->slot = reinterpret_cast<void*>(address);
  SetLastError(lastError);
  return *entry->slot;
}
