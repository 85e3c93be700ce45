#include "report/errors.h"
#include "report/run_status.h"
#include "report/user_interface.h"
#include "platform/system.h"

uint32_t ProgressPercent(uint32_t done, uint32_t total) {
  // Large amounts are scaled down so that done * 100 stays within 32 bits.
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return done * 100 / total;
}

void PumpOneMessage() { Ui().PumpOneMessage(); }

bool ReportFileProgress(const char* name, bool skipped) {
  LogLine(LoadMessage(skipped ? MsgSkipping : MsgExtracting), name);
  PumpOneMessage();
  return Run().runState == RunState::Running;
}

void ShowProgress(uint64_t total, uint64_t done) {
  Ui().SetProgress(ProgressPercent(uint32_t(done), uint32_t(total)));
  Ui().SetProgressAmount(total, done);
  PumpOneMessage();
}

void PumpPeriodic() {
  // The first 100 ms of a run are left alone: the dialog is still coming up.
  static bool started = false;
  static uint32_t startTick = 0;
  if (!started) {
    started = true;
    startTick = TickCount();
  }
  if (!(TickCount() - startTick > 100)) return;
  if (Run().runState != RunState::Running) {
    SetExitCode(UserBreak);
    FatalExit(UserBreak);
  }
  PumpOneMessage();
}
