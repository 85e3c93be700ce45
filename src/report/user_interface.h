#pragma once
// What the run needs from its user interface. The Win32 start dialog, the
// console tool and the tests each provide one; with none installed, log
// lines go nowhere and prompts behave as prompts that cannot be shown.
#include "platform/types.h"

enum class ReplaceChoice { Yes, No, Rename, YesToAll, NoToAll, Cancel, NotShown };

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // The log of the run (plain and error lines).
  virtual void AppendLogLine(bool error, const char* text) { (void)error; (void)text; }
  virtual void SetProgress(uint32_t percent) { (void)percent; }
  // The same as amounts: done of total bytes of the current volume (a
  // console shows the throughput as well).
  virtual void SetProgressAmount(uint64_t total, uint64_t done) { (void)total; (void)done; }
  // Lets at most one waiting window message through.
  virtual void PumpOneMessage() {}
  // Write error: true for Retry.
  virtual bool AskRetryWrite(const char* message) { (void)message; return false; }
  // The user-visible end of a fatal error; waits until the user closes.
  virtual void ShowFatalAndWait() {}
  // Prompt dialogs. Password: 1 OK (text in out, at most 127 chars),
  // 0 Cancel, -1 cannot be shown.
  virtual int ShowPasswordDialog(const char* entryName, char* out) { (void)entryName; (void)out; return -1; }
  virtual ReplaceChoice ShowReplaceDialog(const char* name) { (void)name; return ReplaceChoice::NotShown; }
  // Rename: true for OK with the new name (at most 79 chars) in name.
  virtual bool ShowRenameDialog(char* name) { (void)name; return false; }
  // Next volume: true for OK with the (possibly edited) name in name.
  virtual bool ShowNextVolumeDialog(char* name) { (void)name; return false; }
};

void SetUserInterface(UserInterface* ui);
UserInterface& Ui();
