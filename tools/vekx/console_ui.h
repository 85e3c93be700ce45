#pragma once
// The console's user interface for the extraction engine: log lines to
// stdout (errors to stderr), prompts on the controlling terminal. Without a
// terminal the prompts cannot be shown and the engine's defaults apply
// (existing files are kept, no password).
#include <cstdio>

#include "../progress_line.h"
#include "report/user_interface.h"

namespace vekx {

class ConsoleUserInterface : public UserInterface {
 public:
  explicit ConsoleUserInterface(bool quiet) : quiet_(quiet), progress_(!quiet) {}

  void AppendLogLine(bool error, const char* text) override;
  bool AskRetryWrite(const char* message) override;
  int ShowPasswordDialog(const char* entryName, char* out) override;
  ReplaceChoice ShowReplaceDialog(const char* name) override;
  bool ShowRenameDialog(char* name) override;
  bool ShowNextVolumeDialog(char* name) override;
  void SetProgressAmount(uint64_t total, uint64_t done) override;
  // Removes the progress line (before other output and at the end).
  void EndProgress() { progress_.Clear(); }

 private:
  bool quiet_;
  ProgressLine progress_;
  uint64_t earlierVolumes_ = 0;  // bytes of the volumes before this one
  uint64_t lastDone_ = 0;
  int volume_ = 1;
};

// Terminal output must not be steered by names from an archive: control
// characters are shown as '?'.
void PrintSanitized(FILE* out, const char* text);

// Reads one line from the terminal (without echo when asked); false when
// there is no terminal or on end of input. The newline is removed.
bool ReadTerminalLine(const char* prompt, char* out, size_t size, bool echo);

}  // namespace vekx
