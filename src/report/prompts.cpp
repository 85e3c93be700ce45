/*
 * Asks the run's questions through Ui() and keeps the answers that outlive one prompt in Run().
 * The password is asked for only while none is stored. A cancel in any dialog sets
 * CancelRequested. Replace decisions marked "to all" answer later prompts without a dialog.
 */
#include "report/prompts.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "report/run_status.h"
#include "report/user_interface.h"

bool AskPassword(char* result, const char* entryName) {
  RunStatus& run = Run();
  // The password is asked once per run; an empty one is never stored.
  if (run.password[0] == 0) {
    char typed[kPasswordSize] = {};
    int answer = Ui().ShowPasswordDialog(entryName, typed);
    // Ensures the typed text is terminated whatever the dialog wrote.
    typed[kPasswordSize - 1] = 0;
    // Cancel clears both copies of any typed text and requests the end of the run.
    if (answer == 0) {
      memset(result, 0, kPasswordSize);
      memset(typed, 0, sizeof(typed));
      run.runState = RunState::CancelRequested;
      return false;
    }
    // Only an OK stores the password. When the dialog cannot be shown (-1), the empty stored
    // password is returned and the call answers false without cancelling.
    if (answer > 0) StrCopyBounded(run.password, typed, kPasswordSize);
    memset(typed, 0, sizeof(typed));
  }
  StrCopyBounded(result, run.password, kPasswordSize);
  return result[0] != 0;
}

bool AskNextVolume(char* name) { return Ui().ShowNextVolumeDialog(name); }

void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) {
  RunStatus& run = Run();
  // Stored before the dialog, which reads them from the RunStatus.
  run.newFileSize = newSize;
  run.newFileTime = newDosTime;
  for (;;) {
    ReplaceChoice choice;
    if (run.replaceAll)
      choice = ReplaceChoice::Yes;
    else if (run.skipAll)
      choice = ReplaceChoice::No;
    else
      choice = Ui().ShowReplaceDialog(name);
    switch (choice) {
      case ReplaceChoice::YesToAll:
        run.replaceAll = true;
        [[fallthrough]];
      case ReplaceChoice::Yes:
        // A read-only file can be replaced only without its attributes.
        ClearAttributes(name, nullptr);
        *answer = 'Y';
        return;
      case ReplaceChoice::NoToAll:
        run.skipAll = true;
        [[fallthrough]];
      case ReplaceChoice::No:
        *answer = 'N';
        return;
      case ReplaceChoice::Cancel:
        run.runState = RunState::CancelRequested;
        *answer = 'C';
        return;
      case ReplaceChoice::Rename:
        if (Ui().ShowRenameDialog(name)) {
          *answer = 'R';
          return;
        }
        // The break leaves only the switch, so the loop shows the replace dialog again.
        break;  // Cancel in the rename dialog asks again.
      case ReplaceChoice::NotShown:
        // answer keeps whatever value the caller gave it.
        return;
    }
  }
}

bool IsAcceptableNewName(const char* name) {
  if (!IsValidName(name)) return false;
  const char* last = NamePart(name);
  return last[0] != 0 && StrEqual(last, ".") != 0 && StrEqual(last, "..") != 0;
}
