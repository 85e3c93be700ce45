// Arbitrary bytes as an archive comment, walked by every script pass with
// the actions stubbed: lines, fields, text blocks, expansion and the
// question split. Aborts when a value or a field handed to an action is
// longer than its buffer allows.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/script.h"
#include "driver/sfx_state.h"
#include "platform/text.h"

namespace {

void Check(const char* text) {
  if (strlen(text) >= size_t(kScriptLineSize)) abort();
}

struct CheckingActions : ScriptActions {
  void SetTitle(void*, const char* title) override { Check(title); }
  void ApplyPath(void*, const char* value) override { Check(value); }
  bool AskQuestion(void*, const char* question, const char* caption) override {
    Check(question);
    Check(caption);
    return question[0] != 'n';
  }
  void SetLicenseCaption(void*, const char* caption) override { Check(caption); }
  void LaunchProgram(char* command, bool) override { Check(command); }
  void Delete(const char* value) override { Check(value); }
  void CreateShortcut(const ScriptField* fields) override {
    for (int i = 0; i < kScriptFieldCount; i++) Check(fields[i]);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string comment(reinterpret_cast<const char*>(data), size);
  SfxState state;
  state.silentLevel = size > 0 ? data[0] % 3 : 0;
  CheckingActions actions;
  for (ScriptPass pass : {PassOptions, PassDialog, PassLicense, PassTempFolder, PassPresetup, PassDelete,
                          PassShortcuts, PassSetup}) {
    RunScriptPass(state, actions, nullptr, comment.c_str(), pass);
  }
  if (state.displayText != nullptr && strlen(state.displayText) >= kDisplayTextLimit) abort();
  if (state.licenseText != nullptr && strlen(state.licenseText) >= kTextBlockSize) abort();
  if (state.silentLevel < 0 || state.silentLevel > 9) abort();
  MemFree(state.displayText);
  MemFree(state.licenseText);
  return 0;
}
