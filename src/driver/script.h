#pragma once
// The archive comment as the installer's script: one command per line
// (keyword, "=", value), walked from the first line to the last once per
// ScriptPass. Each walk executes only the commands of its pass; Silent and
// Overwrite act in every walk. What a command does outside SfxState goes
// through ScriptActions, so that the walks run the same against the dialogs
// of the stub and against the stubs of the tests.
#include "platform/types.h"

struct SfxState;

// In the order in which a complete run walks them.
enum ScriptPass {
  PassOptions,     // start dialog opening, right after the comment was read
  PassDialog,      // start dialog opening, after the default page
  PassLicense,     // inside the licence dialog's opening
  PassTempFolder,  // start dialog opening, after the licence dialog
  PassPresetup,    // Install pressed, destination ready
  PassDelete,      // after PassPresetup
  PassShortcuts,   // after extraction
  PassSetup,       // after the start dialog has closed
};

// The keyword table; a lookup takes the first keyword equal to the key,
// ignoring case.
enum ScriptKeyword {
  KeywordNone = -1,
  KeywordDelete,
  KeywordText,
  KeywordTitle,
  KeywordPath,
  KeywordSilent,
  KeywordOverwrite,
  KeywordSetup,
  KeywordTempMode,
  KeywordLicense,
  KeywordPresetup,
  KeywordExtSign,
  KeywordShortcut,
  KeywordSavePath,
};

constexpr int kScriptFieldCount = 6;
// A Text or License block holds at most this many characters.
constexpr size_t kTextBlockSize = 65536;
// The collected Text of all Text commands is held to what the start dialog's
// text area can take.
constexpr size_t kDisplayTextLimit = 4194304;

using ScriptField = char[kScriptLineSize];

// One parsed line. Key, value and fields hold at most 4095 characters.
struct ScriptCommand {
  char key[kScriptLineSize];
  char value[kScriptLineSize];
  bool hasEquals;
  ScriptKeyword keyword;
};

// What the commands do beyond SfxState. The defaults do nothing (a question
// counts as answered Yes).
class ScriptActions {
 public:
  virtual ~ScriptActions() = default;
  virtual void SetTitle(void* owner, const char* title) { (void)owner; (void)title; }
  virtual void ApplyPath(void* owner, const char* value) { (void)owner; (void)value; }
  virtual void ProposeTempFolder(void* owner) { (void)owner; }
  // True for Yes.
  virtual bool AskQuestion(void* owner, const char* question, const char* caption) {
    (void)owner; (void)question; (void)caption;
    return true;
  }
  // Ends the start dialog (the TempMode question was not answered Yes).
  virtual void EndStartDialog(void* owner) { (void)owner; }
  virtual void SetLicenseCaption(void* owner, const char* caption) { (void)owner; (void)caption; }
  // command is a buffer of kScriptLineSize bytes that may be changed.
  virtual void LaunchProgram(char* command, bool presetup) { (void)command; (void)presetup; }
  virtual void Delete(const char* value) { (void)value; }
  virtual void CreateShortcut(const ScriptField* fields) { (void)fields; }
};

void SetScriptActions(ScriptActions* actions);
ScriptActions& Actions();

// Walks the comment (null: nothing happens) with the process's SfxState and
// the installed actions.
void RunScriptPass(void* owner, const char* comment, ScriptPass pass);
void RunScriptPass(SfxState& state, ScriptActions& actions, void* owner, const char* comment, ScriptPass pass);

// Reads the line at text into command (key, value expanded against the
// environment, hasEquals, keyword). Answers the position after the line, or
// null at the end of the text.
const char* ReadScriptLine(const char* text, ScriptCommand* command);
// The line at text as it stands, cut to size - 1 characters. Answers the
// position after the line, or null at the end of the text.
const char* ReadRawLine(const char* text, char* line, size_t size);
// Copies the next comma-separated field of a value into field (at most 4095
// characters); answers the position of the field after it.
const char* SplitScriptField(const char* text, char* field);
// The six fields of a value; missing ones are empty.
void SplitScriptFields(const char* value, ScriptField* fields);
// A new owned text (MemAlloc) from the lines after a command line, up to a
// line beginning with "}"; null when no memory could be had.
char* ReadTextBlock(const char* text);
// "\\" becomes "\" and "\n" a line feed, in place.
void UnescapeQuestion(char* text);
ScriptKeyword LookUpKeyword(const char* key);
