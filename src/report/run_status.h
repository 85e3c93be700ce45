#pragma once
// The part of a run's state that the reporting services and prompts read
// and change: the cancel state, the error count, the end of a fatal run and
// the answers that outlive one prompt. The run's own record (SfxState)
// holds it and installs it; without that, a private default stands in.
#include "platform/types.h"

enum class RunState { Running, CancelRequested, Closing };

struct RunStatus {
  RunState runState = RunState::Running;
  int32_t errorLines = 0;
  bool extracting = false;
  bool finished = false;
  bool fatalShown = false;
  // Prompt answers: the password is asked once per run.
  bool replaceAll = false;
  bool skipAll = false;
  char password[kPasswordSize] = {};
  // The new file's size and time, for the replace dialog.
  uint32_t newFileSize = 0;
  uint32_t newFileTime = 0;
};

void SetRunStatus(RunStatus* status);
RunStatus& Run();
