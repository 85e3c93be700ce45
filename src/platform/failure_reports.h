#pragma once
// How the platform layer reports the failures it cannot handle itself. The
// reporting services above install their reports here at start-up, so that
// the dependency points down only. Without them a fatal failure ends the
// process with the matching exit code and the others stay silent.
#include "platform/types.h"

struct FailureReports {
  void (*openFailed)(const char* name);
  void (*createFailed)(const char* name);  // also registers the exit code
  // True when the user asks to try the write again.
  bool (*askRetryWrite)(const char* name);
  // The fatal ones end the run and do not return.
  void (*readFailed)(const char* name);
  void (*writeFailed)(const char* name);
  void (*seekFailed)(const char* name);
  void (*closeFailed)(const char* name);
  void (*outOfMemory)();
};

void SetFailureReports(const FailureReports* reports);

void ReportOpenFailure(const char* name);
void ReportCreateFailure(const char* name);
bool AskRetryFailedWrite(const char* name);
[[noreturn]] void ReportReadFailure(const char* name);
[[noreturn]] void ReportWriteFailure(const char* name);
[[noreturn]] void ReportSeekFailure(const char* name);
[[noreturn]] void ReportCloseFailure(const char* name);
[[noreturn]] void ReportMemoryFailure();
