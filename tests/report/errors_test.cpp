/*
 * Tests error reporting, logging, progress and the user prompts against a recording user
 * interface, not a real one. `RecordingUi` stores every log line with its error flag and gives
 * back scripted answers to the password, replace and rename prompts. Each test of the fixture
 * first resets the shared globals `errorState` and `sfx` and installs its own `ui`, then
 * uninstalls it afterwards, so no test sees another's exit code, cancel state or remembered
 * answers. The checks cover exit-code precedence, progress rounding and scaling, message rotation,
 * silence after a cancel, and how each prompt answer feeds back into the run state.
 */
#include "report/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_state.h"
#include "report/user_interface.h"
#include "report/prompts.h"

namespace {

struct RecordingUi : UserInterface {
  std::vector<std::pair<bool, std::string>> lines;
  // An answer of -1 is what the password tests use for a prompt that could not be shown, as
  // opposed to 0 for cancel.
  int passwordAnswer = -1;
  std::string typedPassword;
  std::vector<ReplaceChoice> replaceAnswers;
  int replaceShown = 0;
  void AppendLogLine(bool error, const char* text) override { lines.emplace_back(error, text); }
  // The typed text is copied into the caller's buffer whatever the answer, cut to `kPasswordSize`
  // including its terminator.
  int ShowPasswordDialog(const char*, char* out) override {
    snprintf(out, kPasswordSize, "%s", typedPassword.c_str());
    return passwordAnswer;
  }
  // Answers are given back in order, one per call, and once the list runs out every further call
  // reports `ReplaceChoice::NotShown`.
  ReplaceChoice ShowReplaceDialog(const char*) override {
    return replaceShown < int(replaceAnswers.size()) ? replaceAnswers[replaceShown++] : ReplaceChoice::NotShown;
  }
  // Every rename is accepted with the fixed name "renamed.txt", which `ReplaceAnswers` checks for.
  bool ShowRenameDialog(char* name) override {
    snprintf(name, kNameSize, "renamed.txt");
    return true;
  }
};

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorState.exitCode = Success;
    sfx = SfxState();
    SetUserInterface(&ui);
  }
  void TearDown() override { SetUserInterface(nullptr); }
  RecordingUi ui;
};

// The cases show `CrcError` winning over `Warning`, `FatalError`, `CreateError` and `UserBreak` in
// either order, `FatalError` beating `Warning`, and between `Warning` and `UserBreak` the first
// one set staying.
TEST_F(ErrorsTest, ExitCodePrecedence) {
  struct Case {
    std::vector<ExitCode> sequence;
    ExitCode expected;
  } cases[] = {
      {{CrcError, Warning}, CrcError},
      {{Warning, FatalError}, FatalError},
      {{CrcError, FatalError}, CrcError},
      {{CreateError, CrcError}, CrcError},
      {{CrcError, UserBreak}, CrcError},
      {{UserBreak, Warning}, UserBreak},
      {{Warning, UserBreak}, Warning},
      {{UserBreak, CrcError}, CrcError},
      {{FatalError, Warning}, FatalError},
      {{MemoryError, OpenError}, OpenError},
  };
  for (const Case& c : cases) {
    // `SetExitCode` weighs each code against the current one, so each sequence has to start again
    // from `Success`.
    errorState.exitCode = Success;
    for (ExitCode code : c.sequence) SetExitCode(code);
    EXPECT_EQ(errorState.exitCode, c.expected);
  }
}

TEST_F(ErrorsTest, ProgressPercent) {
  // The result is capped at 100, a zero total gives 0 instead of dividing by zero, and 1 of 3
  // truncates to 33.
  EXPECT_EQ(ProgressPercent(200, 100), 100u);
  EXPECT_EQ(ProgressPercent(5, 0), 0u);
  EXPECT_EQ(ProgressPercent(50, 100), 50u);
  EXPECT_EQ(ProgressPercent(1, 3), 33u);
  // A done amount above one million shifts both: a total below 256 becomes 0.
  EXPECT_EQ(ProgressPercent(2000000, 200), 0u);
  // Both values are above a million and are shifted alike, so their ratio, and so the 50, is kept.
  EXPECT_EQ(ProgressPercent(2560000, 5120000), 50u);
  // Even at the largest 32-bit values the result is 100.
  EXPECT_EQ(ProgressPercent(0xFFFFFFFF, 0xFFFFFFFF), 100u);
}

TEST_F(ErrorsTest, MessagesAndRotation) {
  EXPECT_STREQ(LoadMessage(MsgCrcFailed), "CRC failed in %s");
  EXPECT_STREQ(LoadMessage(MsgHeaderCorrupt), "The file \"%s\" header is corrupt");
  // An empty message is allowed and is what the logging calls treat as "write nothing".
  EXPECT_STREQ(LoadMessage(MsgNoFilesExtracted), "");
  const char* first = LoadMessage(MsgExtracting);
  for (int i = 0; i < 7; i++) LoadMessage(MsgSkipping);
  EXPECT_STREQ(first, "Extracting %s");  // still valid after seven more calls
  LoadMessage(MsgSkipping);
  EXPECT_STREQ(first, "Skipping %s");  // the eighth reuses its buffer
}

// Only the CRC line and the null call are counted, which gives `errorLines` 2, so `ReportError`
// with empty text counts nothing either.
TEST_F(ErrorsTest, ErrorLinesAndSilenceAfterCancel) {
  ReportError(LoadMessage(MsgCrcFailed), "a.txt");
  ReportError(LoadMessage(MsgNoFilesExtracted));  // empty text writes nothing
  LogErrorLine(nullptr);                          // only counts
  LogErrorLine("");                               // nothing at all
  LogLine(LoadMessage(MsgExtracting), "b.txt");
  ASSERT_EQ(ui.lines.size(), 2u);
  EXPECT_EQ(ui.lines[0], std::make_pair(true, std::string("CRC failed in a.txt")));
  EXPECT_EQ(ui.lines[1], std::make_pair(false, std::string("Extracting b.txt")));
  EXPECT_EQ(sfx.errorLines, 2);

  // Once a cancel has been asked for, errors are no longer shown and file progress reports false.
  sfx.runState = RunState::CancelRequested;
  ReportError(LoadMessage(MsgCrcFailed), "c.txt");
  EXPECT_EQ(ui.lines.size(), 2u);
  EXPECT_FALSE(ReportFileProgress("d.txt", false));
}

TEST_F(ErrorsTest, LongLinesAreCut) {
  std::string name(3000, 'x');
  ReportError("%s", name.c_str());
  ASSERT_EQ(ui.lines.size(), 1u);
  // The 3000 characters are cut to 1023.
  EXPECT_EQ(ui.lines[0].second.size(), 1023u);
}

// `EXPECT_EXIT` runs the block in a child process, and the exit status comes from the code passed
// to `FatalExit`, not from the `CrcError` set just before.
TEST_F(ErrorsTest, FatalExitEndsWithItsOwnCode) {
  EXPECT_EXIT(
      {
        SetExitCode(CrcError);
        FatalExit(FatalError);
      },
      ::testing::ExitedWithCode(2), "");
}

TEST_F(ErrorsTest, PasswordAskedOnceAndCancel) {
  char result[kPasswordSize];
  ui.passwordAnswer = 1;
  ui.typedPassword = "secret";
  EXPECT_TRUE(AskPassword(result, "a"));
  EXPECT_STREQ(result, "secret");
  // The second call gives back the password typed at the first one and ignores the new text, so
  // the dialog's answer is kept.
  ui.typedPassword = "other";
  EXPECT_TRUE(AskPassword(result, "b"));
  EXPECT_STREQ(result, "secret");

  sfx = SfxState();
  ui.passwordAnswer = 0;
  // Cancelling the dialog both fails the call and sets the run state to `CancelRequested`.
  EXPECT_FALSE(AskPassword(result, "a"));
  EXPECT_EQ(sfx.runState, RunState::CancelRequested);

  // A prompt that cannot be shown gives no password and no cancel.
  sfx = SfxState();
  ui.passwordAnswer = -1;
  EXPECT_FALSE(AskPassword(result, "a"));
  EXPECT_EQ(sfx.runState, RunState::Running);
}

TEST_F(ErrorsTest, ReplaceAnswers) {
  char name[kNameSize] = "does-not-exist.txt";
  char answer = 'N';
  ui.replaceAnswers = {ReplaceChoice::YesToAll};
  // Yes to All is answered as 'Y' and remembered, so the next call answers without showing the
  // dialog, which leaves `replaceShown` at 1.
  AskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'Y');
  answer = 'x';
  AskReplace(&answer, name, 1, 0);  // answered by the earlier Yes to All
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(ui.replaceShown, 1);

  // The remembered Yes to All is held in `sfx`, so it is reset here to let the dialog show again
  // for the Rename case.
  sfx = SfxState();
  ui.replaceShown = 0;
  ui.replaceAnswers = {ReplaceChoice::Rename};
  AskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'R');
  EXPECT_STREQ(name, "renamed.txt");

  ui.replaceShown = 0;
  ui.replaceAnswers = {ReplaceChoice::Cancel};
  AskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'C');
  EXPECT_EQ(sfx.runState, RunState::CancelRequested);

  // Not shown: the caller's answer stands.
  sfx = SfxState();
  ui.replaceShown = 0;
  ui.replaceAnswers = {};
  answer = 'N';
  AskReplace(&answer, name, 1, 0);
  EXPECT_EQ(answer, 'N');
}

}  // namespace
