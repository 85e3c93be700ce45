#include <gtest/gtest.h>

#include <string>

#include "driver/sfx_state.h"

namespace {

struct Case {
  const char* line;
  const char* tail;
  bool silent;
};

class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, TailAndSilentSwitch) {
  const Case& c = GetParam();
  SfxState state;
  ParseCommandLine(c.line, &state);
  EXPECT_STREQ(state.switchTail, c.tail) << "line: " << c.line;
  EXPECT_EQ(state.silentLevel, c.silent ? 1 : 0) << "line: " << c.line;
  EXPECT_EQ(state.silentFromCommandLine, c.silent) << "line: " << c.line;
}

const Case kCases[] = {
    // No tail at all.
    {"setup.exe", "", false},
    {"\"C:\\Program Files\\setup.exe\"", "", false},
    // A quoted name without its closing quote has no tail, whatever follows.
    {"\"C:\\setup.exe /s", "", false},
    // The silent switch in its forms; the tail keeps it.
    {"setup.exe /s", " /s", true},
    {"setup.exe /S", " /S", true},
    {"setup.exe -S", " -S", true},
    {"setup.exe -s /d", " -s /d", true},
    {"setup.exe x /s", " x /s", true},
    {"\"C:\\a b\\setup.exe\"/s", "/s", true},
    {"\"C:\\a b\\setup.exe\" /s", " /s", true},
    {"setup.exe/s", "/s", true},
    {"setup.exe /x/s", " /x/s", true},
    // Not a switch: quoted, glued to a letter, or followed by more letters.
    {"setup.exe \"-s\"", " \"-s\"", false},
    {"setup.exe \"/s\"", " \"/s\"", false},
    {"setup.exe \"a /s b\"", " \"a /s b\"", false},
    {"setup.exe x-s", " x-s", false},
    {"setup.exe /silent", " /silent", false},
    {"setup.exe /s1", " /s1", false},
    {"setup.exe -x", " -x", false},
    // A closed pair of quotes before the switch does not hide it.
    {"setup.exe \"a b\" /s", " \"a b\" /s", true},
    // An unquoted path with a blank: the tail starts inside the path, and a
    // later switch is still found.
    {"C:\\My Setup\\setup.exe /s", " Setup\\setup.exe /s", true},
    {"C:\\My Setup\\setup.exe", " Setup\\setup.exe", false},
    // A slash inside an unquoted name starts the tail there.
    {"C:/dir/setup.exe", "/dir/setup.exe", false},
    // A tail of blanks counts as no tail.
    {"setup.exe   ", "", false},
    {"\"setup.exe\" ", "", false},
    // Anything else keeps the tail, even a lone quote.
    {"setup.exe  \"", "  \"", false},
    {"setup.exe /", " /", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest, testing::ValuesIn(kCases));

TEST(CommandLine, NullLineGivesNoSwitches) {
  SfxState state;
  ParseCommandLine(nullptr, &state);
  EXPECT_STREQ(state.switchTail, "");
  EXPECT_EQ(state.silentLevel, 0);
  EXPECT_FALSE(state.silentFromCommandLine);
}

TEST(CommandLine, LongTailIsCutTo1023Characters) {
  std::string line = "setup.exe " + std::string(3000, 'a') + " /s";
  SfxState state;
  ParseCommandLine(line.c_str(), &state);
  EXPECT_EQ(std::string(state.switchTail), " " + std::string(1022, 'a'));
  // The switch lay beyond the cut: it is not seen.
  EXPECT_EQ(state.silentLevel, 0);
}

}  // namespace
