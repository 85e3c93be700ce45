/*
 * Passes file and memory failures to the reports a process installs with SetFailureReports. Open
 * and create failures are only reported. A failed write is retried only when installed reports
 * answer yes. Read, write, seek, close and memory failures always end the process once any report
 * returns.
 */
#include "platform/failure_reports.h"

#include "platform/system.h"

// Only the pointer is kept, so the installed object must stay valid while failures can occur;
// setting null turns reports off.
static const FailureReports* installed = nullptr;

void SetFailureReports(const FailureReports* reports) { installed = reports; }

void ReportOpenFailure(const char* name) {
  if (installed != nullptr) installed->openFailed(name);
}

void ReportCreateFailure(const char* name) {
  if (installed != nullptr) installed->createFailed(name);
}

bool AskRetryFailedWrite(const char* name) { return installed != nullptr && installed->askRetryWrite(name); }

// The exit codes of the fatal failures (FatalError, WriteError, MemoryError)
// for a process that installed no reports.
void ReportReadFailure(const char* name) {
  if (installed != nullptr) installed->readFailed(name);
  // Reached even when the installed report returns.
  ExitProcessWith(2);
}

void ReportWriteFailure(const char* name) {
  if (installed != nullptr) installed->writeFailed(name);
  ExitProcessWith(5);
}

void ReportSeekFailure(const char* name) {
  if (installed != nullptr) installed->seekFailed(name);
  ExitProcessWith(2);
}

void ReportCloseFailure(const char* name) {
  if (installed != nullptr) installed->closeFailed(name);
  ExitProcessWith(2);
}

void ReportMemoryFailure() {
  if (installed != nullptr) installed->outOfMemory();
  ExitProcessWith(8);
}
