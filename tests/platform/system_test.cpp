/*
 * Tests the process and environment wrappers: environment expansion, the built-in string table,
 * current and temporary folders with full-path resolution, the module name and command line, the
 * tick counter and the last-error value. FoldersAndPaths changes the process's current folder to
 * the scratch folder and sets it back at the end. The string-table checks compare against fixed
 * message texts.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/errors.h"
#include "platform/paths.h"
#include "platform_test_util.h"

namespace {

TEST(System, ExpandEnvironment) {
  ASSERT_TRUE(SetEnvVar("VEK_TEST_VALUE", "abc"));
  char out[64];
  ASSERT_TRUE(ExpandEnvironment("x%VEK_TEST_VALUE%y", out, sizeof(out)));
  EXPECT_STREQ(out, "xabcy");
  // Names without a value stay as written with their percent signs, and a lone % is kept too.
  ASSERT_TRUE(ExpandEnvironment("%VEK_TEST_UNSET_NAME%-100%", out, sizeof(out)));
  EXPECT_STREQ(out, "%VEK_TEST_UNSET_NAME%-100%");
  char small[4];
  // Output that does not fit in small makes the call fail.
  EXPECT_FALSE(ExpandEnvironment("%VEK_TEST_VALUE%%VEK_TEST_VALUE%", small, sizeof(small)));
  // Passing nullptr removes the variable, so afterwards its reference is left unexpanded.
  ASSERT_TRUE(SetEnvVar("VEK_TEST_VALUE", nullptr));
  ASSERT_TRUE(ExpandEnvironment("%VEK_TEST_VALUE%", out, sizeof(out)));
  EXPECT_STREQ(out, "%VEK_TEST_VALUE%");
}

TEST(System, StringTable) {
  char text[kMessageSize] = "garbage";
  // A message with no entry gives an empty string and overwrites what the buffer held.
  LoadStringResource(MsgSeekError, text, sizeof(text));  // no entry
  EXPECT_STREQ(text, "");
  // The Windows test programs carry the stub's string table.
  LoadStringResource(MsgHeaderCorrupt, text, sizeof(text));
  EXPECT_STREQ(text, "The file \"%s\" header is corrupt");
  LoadStringResource(MsgErrorsEncountered, text, sizeof(text));
  EXPECT_STREQ(text,
               "Errors encountered while performing the operation\nLook at the information window for more details");
  LoadStringResource(155, text, sizeof(text));
  EXPECT_STREQ(text, "created automatically before extraction.</lI></ul>");
  char small[6];
  // A long message is cut to fit: five characters plus the terminator in six bytes.
  LoadStringResource(MsgSelectDestination, small, sizeof(small));
  EXPECT_STREQ(small, "Selec");
}

TEST(System, FoldersAndPaths) {
  ScratchDir dir;
  char saved[kNameSize];
  ASSERT_TRUE(GetCurrentDir(saved, sizeof(saved)));
  char temp[kNameSize];
  ASSERT_TRUE(GetTempDir(temp, sizeof(temp)));
  EXPECT_TRUE(IsPathSeparator(temp[strlen(temp) - 1]));
  ASSERT_TRUE(SetCurrentDir(dir.Path().c_str()));
  char current[kNameSize];
  ASSERT_TRUE(GetCurrentDir(current, sizeof(current)));
  char full[kNameSize];
  // GetFullPath resolves sub\.. against the new current folder and answers with the native
  // separator.
  GetFullPath("sub\\..\\f.txt", full);
#ifdef _WIN32
  const char* separator = "\\";
#else
  const char* separator = "/";
#endif
  EXPECT_EQ(std::string(full), std::string(current) + separator + "f.txt");
  char tiny[2];
  EXPECT_FALSE(GetCurrentDir(tiny, sizeof(tiny)));
  EXPECT_FALSE(SetCurrentDir((dir / "absent").c_str()));
  ASSERT_TRUE(SetCurrentDir(saved));
}

TEST(System, ProcessFacts) {
  char module[kNameSize];
  ASSERT_TRUE(ModuleFileName(module, sizeof(module)));
  EXPECT_NE(std::string(module).find("test_platform"), std::string::npos);
  char tiny[4];
  EXPECT_FALSE(ModuleFileName(tiny, sizeof(tiny)));
  ASSERT_NE(CommandLine(), nullptr);
  EXPECT_NE(std::string(CommandLine()).find("test_platform"), std::string::npos);
  uint32_t a = TickCount();
  uint32_t b = TickCount();
  // The unsigned subtraction keeps the difference right even if the counter wraps between the two
  // reads.
  EXPECT_LE(b - a, 1000u);
  SetLastErrorValue(1234);
  EXPECT_EQ(LastError(), 1234u);
}

}  // namespace
