// Once a run restricts the library search, a DLL beside the program is no
// longer found by name, while system libraries still are.
#include <windows.h>

#include <gtest/gtest.h>

#include "driver/win32/sfx_driver.h"

namespace {

TEST(LibrarySearch, LeavesOutTheProgramFolder) {
  HMODULE planted = LoadLibraryA("vek-planted.dll");
  ASSERT_NE(planted, nullptr) << "the planted library must be found before";
  FreeLibrary(planted);
  RestrictLibrarySearch();
  planted = LoadLibraryA("vek-planted.dll");
  EXPECT_EQ(planted, nullptr);
  if (planted != nullptr) FreeLibrary(planted);
  HMODULE system = LoadLibraryA("comdlg32.dll");
  EXPECT_NE(system, nullptr);
  if (system != nullptr) FreeLibrary(system);
}

}  // namespace
