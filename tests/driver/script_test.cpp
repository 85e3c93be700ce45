/*
 * Tests the script reader and runner. ReadScriptLine turns text into key/value commands with
 * environment expansion and length cuts, SplitScriptFields breaks a value into fields, and
 * ReadTextBlock collects a braced or unbraced block of lines. RunScriptPass runs one pass of a
 * whole script against an SfxState and a ScriptActions object. RecordingActions turns each
 * callback into one text line, so tests compare the order of calls across passes. ScriptTest owns
 * the state and frees the display and licence texts it may gain.
 */
#include "driver/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_state.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// Records every action as one line of text.
struct RecordingActions : ScriptActions {
  // One entry per callback, in call order; tests compare the whole vector.
  std::vector<std::string> calls;
  // Returned by AskQuestion; set to false to take the path where the TempMode question is
  // declined.
  bool answer = true;
  void SetTitle(void*, const char* title) override { calls.push_back("title:" + std::string(title)); }
  void ApplyPath(void*, const char* value) override { calls.push_back("path:" + std::string(value)); }
  void ProposeTempFolder(void*) override { calls.push_back("temp"); }
  bool AskQuestion(void*, const char* question, const char* caption) override {
    calls.push_back("ask:" + std::string(question) + "|" + caption);
    return answer;
  }
  void EndStartDialog(void*) override { calls.push_back("end"); }
  void SetLicenseCaption(void*, const char* caption) override { calls.push_back("licence:" + std::string(caption)); }
  // The prefix tells a Presetup launch from a Setup launch, which the tests expect in different
  // passes.
  void LaunchProgram(char* command, bool presetup) override {
    calls.push_back(std::string(presetup ? "presetup:" : "setup:") + command);
  }
  void Delete(const char* value) override { calls.push_back("delete:" + std::string(value)); }
  // Joins all fields with ':' before the first and '|' between the rest, so D, app.exe, empty,
  // Desc, App, empty gives "shortcut:D|app.exe||Desc|App|".
  void CreateShortcut(const ScriptField* f) override {
    std::string s = "shortcut";
    for (int i = 0; i < kScriptFieldCount; i++) s += std::string(i ? "|" : ":") + f[i];
    calls.push_back(s);
  }
};

struct ScriptTest : testing::Test {
  SfxState state;
  RecordingActions actions;
  // The passes leave these texts in the state after Text and License commands.
  void TearDown() override {
    MemFree(state.displayText);
    MemFree(state.licenseText);
  }
  void Run(const std::string& script, ScriptPass pass) {
    RunScriptPass(state, actions, nullptr, script.c_str(), pass);
  }
  // Runs every pass over the same script in a fixed order; the order of recorded calls then
  // follows the passes, not the script lines.
  void RunAll(const std::string& script) {
    for (ScriptPass pass : {PassOptions, PassDialog, PassLicense, PassTempFolder, PassPresetup, PassDelete,
                            PassShortcuts, PassSetup}) {
      Run(script, pass);
    }
  }
};

// Calls ReadScriptLine until it returns nullptr and rebuilds each line as key, '=' only when one
// was present, and value.
std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  ScriptCommand command;
  for (const char* p = text; (p = ReadScriptLine(p, &command)) != nullptr;) {
    lines.push_back(std::string(command.key) + (command.hasEquals ? "=" : "") + command.value);
  }
  return lines;
}

TEST(ScriptLines, LineEndings) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a=1\r\nb=2\nc=3\rd=4"), (V{"a=1", "b=2", "c=3", "=4"}))
      << "a lone carriage return takes the next character along";
  // The empty line between two CRLFs still yields one empty command.
  EXPECT_EQ(Lines("a=1\r\n\r\nb"), (V{"a=1", "", "b"}));
  EXPECT_EQ(Lines("a\r"), (V{"a"}));
  // A final newline ends the last line without adding one more, so "a\n\n" gives two lines; empty
  // text gives none.
  EXPECT_EQ(Lines("a\n\n"), (V{"a", ""}));
  EXPECT_EQ(Lines(""), V{});
}

TEST(ScriptLines, KeyAndValue) {
  ScriptCommand c;
  // Only the first '=' splits, so the value keeps later '=' signs and its trailing blank.
  ReadScriptLine("Path=a=b = c ", &c);
  EXPECT_STREQ(c.key, "Path");
  EXPECT_STREQ(c.value, "a=b = c ");
  EXPECT_TRUE(c.hasEquals);
  EXPECT_EQ(c.keyword, KeywordPath);

  ReadScriptLine("Path =x", &c);
  EXPECT_EQ(c.keyword, KeywordNone) << "a blank before = makes another key";
  ReadScriptLine(" Path=x", &c);
  EXPECT_EQ(c.keyword, KeywordNone);
  // The keyword match ignores case but needs the key exact: a leading blank or a blank before '='
  // gives KeywordNone.
  ReadScriptLine("pATH= x", &c);
  EXPECT_EQ(c.keyword, KeywordPath);
  EXPECT_STREQ(c.value, " x");
  // A key without '=' still names its keyword, with an empty value.
  ReadScriptLine("SavePath", &c);
  EXPECT_EQ(c.keyword, KeywordSavePath);
  EXPECT_FALSE(c.hasEquals);
  EXPECT_STREQ(c.value, "");
  ReadScriptLine("ExtSign=whatever", &c);
  EXPECT_EQ(c.keyword, KeywordExtSign);
}

TEST(ScriptLines, EnvironmentExpansion) {
  SetEnvVar("VEK_SCRIPT_TEST", "C:\\Apps");
  SetEnvVar("sfxname", "C:\\dl\\setup.exe");
  ScriptCommand c;
  ReadScriptLine("%VEK_SCRIPT_TEST%=x", &c);
  EXPECT_STREQ(c.key, "%VEK_SCRIPT_TEST%") << "keys are not expanded";
  ReadScriptLine("Path=%VEK_SCRIPT_TEST%\\My App", &c);
  EXPECT_STREQ(c.value, "C:\\Apps\\My App");
  ReadScriptLine("Setup=\"%sfxname%\" /x", &c);
  EXPECT_STREQ(c.value, "\"C:\\dl\\setup.exe\" /x");
  // A '%' with no closing '%' is kept as written.
  ReadScriptLine("Text=100% sure", &c);
  EXPECT_STREQ(c.value, "100% sure");
}

TEST(ScriptLines, LongLinesAreCut) {
  std::string line = "Title=" + std::string(10000, 'x') + "\nPath=p";
  ScriptCommand c;
  const char* next = ReadScriptLine(line.c_str(), &c);
  // The expected length is kScriptLineSize - 1 minus the 6 characters of "Title=".
  EXPECT_EQ(strlen(c.value), size_t(kScriptLineSize - 1 - 6));
  ASSERT_NE(next, nullptr);
  ReadScriptLine(next, &c);
  EXPECT_STREQ(c.value, "p") << "the rest of a long line is skipped, not read as a line";

  // A value that grows beyond the limit by expansion stays unexpanded.
  SetEnvVar("VEK_SCRIPT_BIG", std::string(3000, 'b').c_str());
  // Two 3000-character expansions; the value is kept whole and unexpanded rather than partly
  // expanded.
  std::string grown = "Path=%VEK_SCRIPT_BIG%%VEK_SCRIPT_BIG%";
  ReadScriptLine(grown.c_str(), &c);
  EXPECT_STREQ(c.value, "%VEK_SCRIPT_BIG%%VEK_SCRIPT_BIG%");
}

struct FieldCase {
  const char* value;
  std::vector<std::string> fields;
};

TEST(ScriptFields, Splitting) {
  // Blanks and tabs after a comma are skipped but trailing ones kept; quotes group commas and are
  // removed, a doubled quote gives one quote, an unclosed quote stays literal, and fields past the
  // last slot are dropped.
  const FieldCase cases[] = {
      {"", {"", "", "", "", "", ""}},
      {"a,b", {"a", "b", "", "", "", ""}},
      {"a , \t b,c ", {"a ", "b", "c ", "", "", ""}},
      {"\"a,b\",c", {"a,b", "c", "", "", "", ""}},
      {"\"lone, x", {"\"lone", "x", "", "", "", ""}},
      {"a\"\"b,c", {"a\"b", "c", "", "", "", ""}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x", "", "", "", ""}},
      {"\"\",b", {"", "b", "", "", "", ""}},
      {"a,\"\"", {"a", "", "", "", "", ""}},
      {"1,2,3,4,5,6,7,8", {"1", "2", "3", "4", "5", "6"}},
      {"D,\"C:\\a b\\x.exe\" -q,Sub,Desc,Name.lnk,icon.ico",
       {"D", "C:\\a b\\x.exe -q", "Sub", "Desc", "Name.lnk", "icon.ico"}},
  };
  for (const FieldCase& c : cases) {
    ScriptField fields[kScriptFieldCount];
    SplitScriptFields(c.value, fields);
    for (int i = 0; i < kScriptFieldCount; i++) EXPECT_EQ(fields[i], c.fields[size_t(i)]) << c.value << " field " << i;
  }
  // The 9000-character first field is cut to kScriptLineSize - 1 and splitting goes on at the next
  // comma.
  std::string huge = std::string(9000, 'q') + ",b";
  ScriptField fields[kScriptFieldCount];
  SplitScriptFields(huge.c_str(), fields);
  EXPECT_EQ(strlen(fields[0]), size_t(kScriptLineSize - 1));
  EXPECT_STREQ(fields[1], "b");
}

TEST(ScriptTextBlock, BracesAndEnd) {
  auto block = [](const char* text) {
    char* b = ReadTextBlock(text);
    std::string s = b ? b : "<null>";
    MemFree(b);
    return s;
  };
  // The opening brace line is skipped, each line loses its trailing blanks but keeps leading ones,
  // lines end in CRLF, and the closing brace ends the block.
  EXPECT_EQ(block("{\r\nline one   \r\n  two\r\n}rest\r\nafter"), "line one\r\n  two\r\n");
  EXPECT_EQ(block("no braces\nto the end"), "no braces\r\nto the end\r\n");
  EXPECT_EQ(block("x\n{\n}"), "x\r\n{\r\n") << "a brace is optional only at the start";
  EXPECT_EQ(block(""), "");
  std::string big;
  for (int i = 0; i < 20000; i++) big += "0123456789\n";
  // The block is capped at kTextBlockSize - 1 characters.
  EXPECT_EQ(block(big.c_str()).size(), kTextBlockSize - 1);
}

TEST(ScriptTextBlock, Unescape) {
  // Backslash-n becomes a newline and a doubled backslash one backslash; "\x" and a trailing
  // backslash are kept as they are.
  char text[] = "a\\nb\\\\nc\\x\\";
  UnescapeQuestion(text);
  EXPECT_STREQ(text, "a\nb\\nc\\x\\");
}

TEST_F(ScriptTest, PassesActInOrderAndOnlyInTheirPass) {
  const char* script =
      "Setup=after.exe /a\r\n"
      "Title=My title\r\n"
      "Presetup=before.exe\r\n"
      "Delete=*.old\r\n"
      "Shortcut=D,app.exe,,Desc,App\r\n"
      "Path=MyApp\r\n"
      "License=Terms\r\n{\r\nRead me\r\n}\r\n"
      "Unknown=1\r\n"
      "ExtSign=x\r\n"
      "SavePath\r\n";
  // The script lists commands out of pass order; Unknown and ExtSign cause no call, SavePath only
  // sets state.savePath, and the licence block goes to the state, not to a call.
  RunAll(script);
  std::vector<std::string> want = {
      "title:My title", "path:MyApp", "licence:Terms", "presetup:before.exe", "delete:*.old",
      "shortcut:D|app.exe||Desc|App|", "setup:after.exe /a",
  };
  EXPECT_EQ(actions.calls, want);
  EXPECT_TRUE(state.savePath);
  ASSERT_NE(state.licenseText, nullptr);
  EXPECT_STREQ(state.licenseText, "Read me\r\n");
  EXPECT_FALSE(state.tempMode);
}

TEST_F(ScriptTest, TextCommandsJoinAndBlockLinesStillAct) {
  // Text values join with "<br>"; a bare Text takes the following block verbatim, yet the Title
  // line inside it still acts as a command.
  Run("Text=first\nText=second\nText\n{\nTitle=inside\n<b>bold</b>\n}\n", PassDialog);
  ASSERT_NE(state.displayText, nullptr);
  EXPECT_STREQ(state.displayText, "first<br>second<br>Title=inside\r\n<b>bold</b>\r\n");
  EXPECT_EQ(actions.calls, std::vector<std::string>{"title:inside"});
  MemFree(state.displayText);
  state.displayText = nullptr;
  // Text is read only in PassDialog.
  Run("Text=only in the dialog pass", PassOptions);
  EXPECT_EQ(state.displayText, nullptr);
  Run("Title=", PassDialog);
  EXPECT_EQ(actions.calls.back(), "title:") << "an empty title is a title too";
}

struct SilentCase {
  const char* script;
  bool fromCommandLine;
  int level;
};

TEST(ScriptSilent, Levels) {
  // An absent or non-numeric value gives level 2, a number gives itself, TempMode raises the level
  // to 2, and a level set by the command-line switch stays 1 whatever the script says.
  const SilentCase cases[] = {
      {"Silent", false, 2},
      {"Silent=", false, 2},
      {"Silent=1", false, 1},
      {"Silent=7", false, 7},
      {"Silent=x", false, 2},
      {"TempMode", false, 2},
      {"TempMode\nSilent=0", false, 0},  // Silent acts again after TempMode raised the level
      {"Silent=0\nTempMode", false, 0},  // PassDialog sets 0 again
      {"Silent=1\nSilent=0", false, 1},
      {"Silent=0", true, 1},
      {"TempMode\nSilent=2", true, 1},
      {"Other=1", false, 0},
  };
  for (const SilentCase& c : cases) {
    SfxState state;
    ScriptActions actions;
    if (c.fromCommandLine) {
      state.silentLevel = 1;
      state.silentFromCommandLine = true;
    }
    // The options pass and the dialog pass are the two that touch the level, run in that order on
    // a fresh state.
    RunScriptPass(state, actions, nullptr, c.script, PassOptions);
    RunScriptPass(state, actions, nullptr, c.script, PassDialog);
    EXPECT_EQ(state.silentLevel, c.level) << c.script;
  }
}

TEST(ScriptOverwrite, Values) {
  struct Case {
    const char* script;
    bool replaceAll, skipAll;
  } cases[] = {
      {"Overwrite", true, false},   {"Overwrite=1", true, false}, {"Overwrite=0", false, false},
      {"Overwrite=2", false, true}, {"Overwrite=2\nOverwrite=9", false, true},
      {"Overwrite=1\nOverwrite=0", false, false},
  };
  for (const Case& c : cases) {
    SfxState state;
    // Presetting skipAll shows that values 0 and 1 clear it.
    state.skipAll = true;  // as if No to All had been answered
    ScriptActions actions;
    RunScriptPass(state, actions, nullptr, c.script, PassSetup);
    EXPECT_EQ(state.replaceAll, c.replaceAll) << c.script;
    EXPECT_EQ(state.skipAll, c.skipAll && true) << c.script;
  }
}

TEST_F(ScriptTest, TempModeQuestion) {
  struct Case {
    const char* value;
    const char* asked;
  } cases[] = {
      {"Install now?@My caption", "ask:Install now?|My caption"},
      {"Install now?,My caption", "ask:Install now?|My caption"},
      {"Line one\\nline two\\\\x", "ask:Line one\nline two\\x|"},
      {"Why@", "ask:Why@|"},
      {"a@b,c", "ask:a@b|c"},
  };
  for (const Case& c : cases) {
    actions.calls.clear();
    Run(std::string("TempMode=") + c.value, PassTempFolder);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"temp", c.asked})) << c.value;
  }
  actions.calls.clear();
  Run("TempMode", PassTempFolder);
  EXPECT_EQ(actions.calls, std::vector<std::string>{"temp"}) << "no value, no question";
  EXPECT_EQ(state.runState, RunState::Running);

  // A No answer closes the start dialog, marks tempDeclined and requests cancelling the run.
  actions.answer = false;
  actions.calls.clear();
  Run("TempMode=Go?", PassTempFolder);
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"temp", "ask:Go?|", "end"}));
  EXPECT_TRUE(state.tempDeclined);
  EXPECT_EQ(state.runState, RunState::CancelRequested);

  SfxState quiet;
  quiet.silentFromCommandLine = true;
  quiet.silentLevel = 1;
  actions.calls.clear();
  RunScriptPass(quiet, actions, nullptr, "TempMode=Go?", PassTempFolder);
  EXPECT_EQ(actions.calls, std::vector<std::string>{"temp"}) << "the switch answers Yes";
  // The tempMode flag itself is set in the options pass, not in the temp-folder pass.
  RunScriptPass(quiet, actions, nullptr, "TempMode=Go?", PassOptions);
  EXPECT_TRUE(quiet.tempMode);
}

TEST_F(ScriptTest, LicenceTakesTheBlockNotTheValue) {
  // The value is only the caption; the text is the lines that follow, running to the end without
  // braces and with trailing blanks trimmed.
  Run("License=Caption\nFirst\nSecond  \n", PassLicense);
  ASSERT_NE(state.licenseText, nullptr);
  EXPECT_STREQ(state.licenseText, "First\r\nSecond\r\n");
  // A second License replaces the text; with no value it makes no caption call.
  Run("License\n{\nOther\n}", PassLicense);
  EXPECT_STREQ(state.licenseText, "Other\r\n");
  EXPECT_EQ(actions.calls, std::vector<std::string>{"licence:Caption"});
}

TEST_F(ScriptTest, NullCommentDoesNothing) {
  RunScriptPass(state, actions, nullptr, nullptr, PassDialog);
  EXPECT_TRUE(actions.calls.empty());
}

// Hostile sizes: thousands of commands, long lines, a Text block of several
// MiB. Under the sanitizer build this shows that no buffer overflows.
TEST_F(ScriptTest, HostileScript) {
  // 3000 Shortcut lines give one call each and the long Title one more, hence 3001 calls; the
  // display text is capped at kDisplayTextLimit - 1.
  std::string script;
  for (int i = 0; i < 5000; i++) script += "Text=" + std::string(900, char('a' + i % 26)) + "\r\n";
  for (int i = 0; i < 3000; i++) script += "Shortcut=" + std::string(5000, ',') + "\n";
  script += "Title=" + std::string(70000, 't') + "\n";
  script += "Text\n{\n";
  for (int i = 0; i < 100000; i++) script += std::string(40, 'z') + "   \n";
  script += "}\n";
  for (int i = 0; i < 200; i++) script += "Text\n";  // each takes the rest of the comment
  RunAll(script);
  ASSERT_NE(state.displayText, nullptr);
  EXPECT_EQ(strlen(state.displayText), kDisplayTextLimit - 1);
  EXPECT_EQ(actions.calls.size(), 3001u);
}

}  // namespace
