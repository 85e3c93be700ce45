/*
 * Gathers the program's error and log reporting. Messages come from the string table through the
 * catalogue. SetExitCode ranks exit codes so that a milder one never hides a worse one. Log lines
 * go to the installed UserInterface. A fatal report logs, then FatalExit records the code, closes
 * every FileHandle, shows the fatal state and ends the process. The platform layer's failures
 * reach these reports through a table installed during static initialisation.
 */
#include "report/errors.h"

#include <cstdarg>

#include "platform/failure_reports.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "report/catalog.h"
#include "report/run_status.h"
#include "report/user_interface.h"

ErrorState errorState;

const char* LoadMessage(uint32_t id) {
  // Eight buffers in turn, so that a few messages can be formatted together.
  static char buffers[8][kMessageSize];
  static int next = 0;
  char* text = buffers[next];
  next = (next + 1) & 7;
  // Cleared first, so an id without text yields an empty message, which ReportError ignores,
  // unless the catalogue translates it.
  text[0] = 0;
  LoadStringResource(id, text, kMessageSize);
  Translate('s', nullptr, text, text);
  return text;
}

void SetExitCode(ExitCode code) {
  ExitCode& stored = errorState.exitCode;
  // Warning and UserBreak replace only Success; FatalError also replaces Warning; every other code
  // always overwrites. For example, CrcError followed by FatalError stays CrcError.
  switch (code) {
    case Warning:
      if (stored == Success) stored = code;
      break;
    case FatalError:
      if (stored == Success || stored == Warning) stored = code;
      break;
    case UserBreak:
      if (stored == Success) stored = code;
      break;
    default:
      stored = code;
      break;
  }
}

static void ShowFatalAndWait() {
  RunStatus& run = Run();
  // The flags are set before the dialog so that the interface sees a finished, fatal run.
  run.finished = true;
  run.extracting = false;
  run.fatalShown = true;
  Ui().ShowFatalAndWait();
}

void FatalExit(ExitCode code) {
  SetExitCode(code);
  FileHandle::CloseAll();
  ShowFatalAndWait();
  ExitProcessWith(code);
}

void AppendLogLine(bool error, const char* text) { Ui().AppendLogLine(error, text); }

void LogLine(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  FormatV(line, sizeof(line), format, args);
  va_end(args);
  AppendLogLine(false, line);
}

static void LogErrorLineV(const char* format, va_list args) {
  // A null format counts an error without writing a line; an empty format does neither.
  if (format == nullptr) {
    Run().errorLines++;
    return;
  }
  if (format[0] == 0) return;
  char line[1024];
  FormatV(line, sizeof(line), format, args);
  AppendLogLine(true, line);
  Run().errorLines++;
}

void LogErrorLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogErrorLineV(format, args);
  va_end(args);
}

void ReportError(const char* format, ...) {
  // After a cancel or during closing, errors are neither logged nor counted.
  if (Run().runState != RunState::Running || format == nullptr || format[0] == 0) return;
  // The OS last-error value is saved and restored, so the caller can still read it after
  // formatting and logging.
  uint32_t lastError = LastError();
  char text[4096];
  va_list args;
  va_start(args, format);
  FormatV(text, sizeof(text), format, args);
  va_end(args);
  // Passed as "%s" so that a '%' in the formatted text is not read again as a format.
  LogErrorLine("%s", text);
  SetLastErrorValue(lastError);
}

void ReportOutOfMemory() {
  // This goes straight to LogErrorLine, so it is logged whatever the run state.
  LogErrorLine(LoadMessage(MsgNoMemory));
  FatalExit(MemoryError);
}

void ReportReadError(const char* name) {
  ReportError(LoadMessage(MsgReadError), name);
  FatalExit(FatalError);
}

void ReportWriteError(const char* name) {
  ReportError(LoadMessage(MsgWriteError), name);
  FatalExit(WriteError);
}

void ReportCloseError(const char* name) {
  ReportError(LoadMessage(MsgCloseError), name);
  FatalExit(FatalError);
}

void ReportSeekError(const char* name) {
  ReportError(LoadMessage(MsgSeekError), name);
  FatalExit(FatalError);
}

void ReportOpenError(const char* name) { ReportError(LoadMessage(MsgCannotOpen), name); }

void ReportCreateError(const char* name) { ReportError(LoadMessage(MsgCannotCreate), name); }

bool AskRetryWrite(const char* name) {
  uint32_t lastError = LastError();
  char text[1024];
  Format(text, sizeof(text), LoadMessage(MsgWriteError), name);
  bool retry = Ui().AskRetryWrite(text);
  SetLastErrorValue(lastError);
  return retry;
}

// The platform layer's file and memory failures end up in the reports above.
static void ReportCreateWithCode(const char* name) {
  // A create failure is not fatal; it only records CreateError and reports.
  SetExitCode(CreateError);
  ReportCreateError(name);
}

// The entries are positional, so their order must match the fields of FailureReports.
static const FailureReports kFailureReports = {
    ReportOpenError,  ReportCreateWithCode, AskRetryWrite,    ReportReadError,
    ReportWriteError, ReportSeekError,      ReportCloseError, ReportOutOfMemory,
};
// Initialising this flag runs SetFailureReports before main.
static const bool failureReportsInstalled = (SetFailureReports(&kFailureReports), true);
