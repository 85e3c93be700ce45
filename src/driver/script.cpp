// The script walker: line reading, field splitting, text blocks and the
// thirteen commands in their passes.
#include "driver/script.h"

#include <cstring>

#include "driver/sfx_state.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// The index is the ScriptKeyword value, so this order must match the enum.
const char* const kKeywords[] = {
    "Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};

// Stands in whenever null is installed, so Actions() always has an object.
ScriptActions defaultActions;
ScriptActions* installedActions = &defaultActions;

// The collected Text of one walk; the buffer grows by doubling so that
// thousands of Text commands stay linear.
struct TextCollector {
  // Points at the owner's pointer (the state's displayText), so each reallocation is seen there.
  char** text;
  size_t length;
  size_t capacity;

  explicit TextCollector(char** target) : text(target) {
    length = *text != nullptr ? strlen(*text) : 0;
    // The real allocation size is unknown here, so length + 1 is assumed; a walk therefore appends
    // to the text of earlier walks.
    capacity = *text != nullptr ? length + 1 : 0;
  }

  void Append(const char* piece) {
    // A separator precedes every piece once any text exists, including the first piece of a later
    // walk.
    size_t separator = (*text != nullptr) ? 4 : 0;  // "<br>" between texts
    size_t add = strlen(piece);
    if (length + separator >= kDisplayTextLimit) return;
    // Cuts the piece so that length + separator + add ends at kDisplayTextLimit - 1, leaving room
    // for the terminator.
    if (length + separator + add >= kDisplayTextLimit) add = kDisplayTextLimit - 1 - length - separator;
    size_t needed = length + separator + add + 1;
    if (needed > capacity) {
      // At least doubles, never below 256 and never above the limit: capacity 300 needing 350
      // grows to 600.
      size_t grown = capacity * 2 > needed ? capacity * 2 : needed;
      if (grown < 256) grown = 256;
      if (grown > kDisplayTextLimit) grown = kDisplayTextLimit;
      char* bigger = static_cast<char*>(MemRealloc(*text, grown));
      // On failure the piece is dropped and the old text stays valid.
      if (bigger == nullptr) return;
      // A newly started buffer has no terminator yet.
      if (*text == nullptr) bigger[0] = 0;
      *text = bigger;
      capacity = grown;
    }
    if (separator != 0) memcpy(*text + length, "<br>", 4);
    memcpy(*text + length + separator, piece, add);
    length += separator + add;
    (*text)[length] = 0;
  }
};

void SetSilent(SfxState& state, const char* value) {
  // A command-line switch or an earlier Silent=1 cannot be undone.
  if (state.silentLevel == 1) return;
  // A digit gives its value; an empty or non-digit value gives 2.
  state.silentLevel = IsDigit(value[0]) ? value[0] - '0' : 2;
}

void SetOverwrite(SfxState& state, const char* value) {
  // Empty or "1" sets replace-all, "0" clears both flags, "2" sets skip-all; any other value
  // leaves the flags as they were.
  switch (value[0]) {
    case 0:
    case '1':
      state.replaceAll = true;
      state.skipAll = false;
      break;
    case '0':
      state.replaceAll = false;
      state.skipAll = false;
      break;
    case '2':
      state.replaceAll = false;
      state.skipAll = true;
      break;
    default:
      break;
  }
}

// The TempMode question: "question@caption" without a comma, else the
// first two fields.
void AskTempQuestion(SfxState& state, ScriptActions& actions, void* owner, const char* value) {
  // Static to keep six line-sized fields off the stack; question is fields[0] in both branches,
  // while caption points either into value or at fields[1].
  static ScriptField fields[kScriptFieldCount];
  char* question = fields[0];
  const char* caption = fields[1];
  const char* at = strchr(value, '@');
  // "Install?@Setup" splits at '@'; a comma anywhere, a missing '@' or nothing after it uses the
  // fields instead.
  if (strchr(value, ',') == nullptr && at != nullptr && at[1] != 0) {
    size_t n = size_t(at - value);
    memcpy(question, value, n);
    question[n] = 0;
    caption = at + 1;
  } else {
    SplitScriptFields(value, fields);
  }
  UnescapeQuestion(question);
  if (!actions.AskQuestion(owner, question, caption)) {
    // Any answer but Yes marks the folder declined, so RemoveTempFolder leaves it, and cancels the
    // run.
    state.tempDeclined = true;
    state.runState = RunState::CancelRequested;
    actions.EndStartDialog(owner);
  }
}

void Execute(SfxState& state, ScriptActions& actions, void* owner, ScriptCommand& command, const char* next,
             ScriptPass pass, TextCollector* display) {
  switch (command.keyword) {
    case KeywordSilent:
      SetSilent(state, command.value);
      return;
    case KeywordOverwrite:
      SetOverwrite(state, command.value);
      return;
    case KeywordText:
      if (pass != PassDialog) return;
      // "Text=..." adds its value; a bare "Text" adds the block on the lines after it.
      if (command.hasEquals) {
        display->Append(command.value);
      } else if (char* block = ReadTextBlock(next)) {
        display->Append(block);
        MemFree(block);
      }
      return;
    case KeywordTitle:
      if (pass == PassDialog) actions.SetTitle(owner, command.value);
      return;
    case KeywordPath:
      if (pass == PassDialog) actions.ApplyPath(owner, command.value);
      return;
    case KeywordSavePath:
      if (pass == PassOptions) state.savePath = true;
      return;
    case KeywordTempMode:
      if (pass == PassOptions) {
        state.tempMode = true;
        // Silent level 2 applies unless a level is already set.
        if (state.silentLevel == 0) state.silentLevel = 2;
      } else if (pass == PassTempFolder) {
        actions.ProposeTempFolder(owner);
        // A question is not asked when silence came from the command line.
        if (command.value[0] != 0 && !state.silentFromCommandLine) AskTempQuestion(state, actions, owner, command.value);
      }
      return;
    case KeywordLicense:
      if (pass != PassLicense) return;
      if (command.value[0] != 0) actions.SetLicenseCaption(owner, command.value);
      MemFree(state.licenseText);
      // A later License replaces an earlier one's text.
      state.licenseText = ReadTextBlock(next);
      return;
    case KeywordPresetup:
      if (pass == PassPresetup) actions.LaunchProgram(command.value, true);
      return;
    case KeywordSetup:
      if (pass == PassSetup) actions.LaunchProgram(command.value, false);
      return;
    case KeywordDelete:
      if (pass == PassDelete) actions.Delete(command.value);
      return;
    case KeywordShortcut:
      if (pass == PassShortcuts) {
        static ScriptField fields[kScriptFieldCount];
        SplitScriptFields(command.value, fields);
        actions.CreateShortcut(fields);
      }
      return;
    case KeywordExtSign:
    case KeywordNone:
      return;
  }
}

}  // namespace

// Null restores the do-nothing defaults.
void SetScriptActions(ScriptActions* actions) { installedActions = actions ? actions : &defaultActions; }
ScriptActions& Actions() { return *installedActions; }

ScriptKeyword LookUpKeyword(const char* key) {
  for (size_t i = 0; i < sizeof(kKeywords) / sizeof(kKeywords[0]); i++) {
    // The comparison ignores case, and the key is not trimmed.
    if (CompareNoCase(key, kKeywords[i]) == 0) return ScriptKeyword(i);
  }
  return KeywordNone;
}

const char* ReadRawLine(const char* text, char* line, size_t size) {
  if (text == nullptr || *text == 0) {
    if (size > 0) line[0] = 0;
    return nullptr;
  }
  size_t n = 0;
  const char* p = text;
  for (; *p != 0 && *p != '\r' && *p != '\n'; p++) {
    // Characters past size - 1 are skipped, not carried over, so the rest of an overlong line is
    // lost.
    if (n + 1 < size) line[n++] = *p;
  }
  if (size > 0) line[n] = 0;
  // A carriage return takes the character after it along, whatever it is.
  if (*p == '\r') {
    p++;
    // Does not step past the terminator after a final "\r".
    if (*p != 0) p++;
  } else if (*p == '\n') {
    p++;
  }
  return p;
}

const char* ReadScriptLine(const char* text, ScriptCommand* command) {
  static char line[kScriptLineSize];
  const char* next = ReadRawLine(text, line, sizeof(line));
  command->key[0] = 0;
  command->value[0] = 0;
  command->hasEquals = false;
  command->keyword = KeywordNone;
  if (next == nullptr) return nullptr;
  // Only the first '=' splits, so "Text=a=b" has the value "a=b"; without one, the whole line is
  // the key and the value is empty.
  char* equals = strchr(line, '=');
  if (equals != nullptr) {
    *equals = 0;
    command->hasEquals = true;
    // Unexpanded when the expansion fails or does not fit.
    if (!ExpandEnvironment(equals + 1, command->value, sizeof(command->value))) {
      StrCopyBounded(command->value, equals + 1, sizeof(command->value));
    }
  }
  StrCopyBounded(command->key, line, sizeof(command->key));
  command->keyword = LookUpKeyword(command->key);
  return next;
}

const char* SplitScriptField(const char* text, char* field) {
  size_t n = 0;
  auto put = [&](char c) {
    // Characters beyond 4095 are dropped silently.
    if (n + 1 < size_t(kScriptLineSize)) field[n++] = c;
  };
  const char* p = text;
  if (p == nullptr || *p == 0) {
    field[0] = 0;
    return p;
  }
  // Two quotes alone make an empty quoted field.
  if (p[0] == '"' && p[1] == '"' && (p[2] == ',' || p[2] == 0)) p += 2;
  bool quoted = false;
  for (; *p != 0; p++) {
    if (*p == '"') {
      // A doubled quote stands for one quote inside or outside a quoted stretch: "a\"\"b" gives
      // "a\"b".
      if (p[1] == '"') {
        put('"');
        p++;
        continue;
      }
      if (quoted) {
        quoted = false;
        continue;
      }
      // Opens a quoted stretch only when a partner follows.
      if (strchr(p + 1, '"') != nullptr) {
        quoted = true;
        continue;
      }
    } else if (*p == ',' && !quoted) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      break;
    }
    put(*p);
  }
  field[n] = 0;
  return p;
}

void SplitScriptFields(const char* value, ScriptField* fields) {
  const char* p = value;
  // Once the value runs out, each later field comes back empty.
  for (int i = 0; i < kScriptFieldCount; i++) p = SplitScriptField(p, fields[i]);
}

char* ReadTextBlock(const char* text) {
  char* block = static_cast<char*>(MemAlloc(kTextBlockSize));
  if (block == nullptr) return nullptr;
  // Room for the line ending after a line of full length.
  static char line[kScriptLineSize + 2];
  size_t length = 0;
  block[0] = 0;
  for (const char* p = text; length + 1 < kTextBlockSize;) {
    p = ReadRawLine(p, line, kScriptLineSize);
    // End of text or a line starting with '}' ends the block, without that line.
    if (p == nullptr || line[0] == '}') break;
    // Only a '{' line before any content is dropped; later ones are text.
    if (line[0] == '{' && length == 0) continue;
    size_t n = strlen(line);
    while (n > 0 && line[n - 1] == ' ') n--;
    line[n++] = '\r';
    line[n++] = '\n';
    // The last line is cut so the terminator fits.
    if (length + n >= kTextBlockSize) n = kTextBlockSize - 1 - length;
    memcpy(block + length, line, n);
    length += n;
  }
  block[length] = 0;
  return block;
}

void UnescapeQuestion(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    // A backslash before any other character is kept as it stands.
    if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

void RunScriptPass(SfxState& state, ScriptActions& actions, void* owner, const char* comment, ScriptPass pass) {
  if (comment == nullptr) return;
  // A walk is never nested in another, but its command is large: keep it
  // off the stack.
  static ScriptCommand command;
  // Starts from the existing displayText, so repeated dialog walks keep appending.
  TextCollector display(&state.displayText);
  const char* p = comment;
  while ((p = ReadScriptLine(p, &command)) != nullptr) Execute(state, actions, owner, command, p, pass, &display);
}

void RunScriptPass(void* owner, const char* comment, ScriptPass pass) {
  // Uses the process's sfx state and whichever actions are installed.
  RunScriptPass(sfx, Actions(), owner, comment, pass);
}
