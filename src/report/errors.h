#pragma once
// Exit codes, the error state and the reports every subsystem uses.
// Errors are values: a function reports here and returns a failure value;
// only the fatal reports end the run (through FatalExit).
#include <cstdint>

enum ExitCode : int32_t {
  Success = 0,
  Warning = 1,
  FatalError = 2,
  CrcError = 3,
  WriteError = 5,
  OpenError = 6,
  MemoryError = 8,
  CreateError = 9,
  UserBreak = 255,
};

struct ErrorState {
  ExitCode exitCode = Success;
};
extern ErrorState errorState;

// String-table message ids.
enum MessageId : uint32_t {
  MsgSelectDestination = 100,
  MsgExtracting = 101,
  MsgSkipping = 102,
  MsgUnexpectedEnd = 103,
  MsgHeaderCorrupt = 104,
  MsgCommentHeaderCorrupt = 105,
  MsgCommentCorrupt = 106,
  MsgNoMemory = 107,
  MsgUnknownMethod = 108,
  MsgCannotOpen = 109,
  MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111,
  MsgCrcFailedEncrypted = 112,
  MsgCrcFailed = 113,
  MsgPackedCrcFailed = 114,
  MsgWrongPassword = 115,
  MsgWriteError = 116,
  MsgReadError = 117,
  MsgCloseError = 118,
  MsgVolumeAbsent = 119,
  MsgUnknownFormat = 120,
  MsgExtractingFrom = 121,
  MsgNextVolume = 123,
  MsgArchiveHeaderCorrupt = 124,
  MsgClose = 125,
  MsgError = 126,
  MsgErrorsEncountered = 127,
  MsgBytes = 128,
  MsgModifiedOn = 129,
  MsgFolderNotAccessible = 130,
  MsgFilesNotCreated = 131,
  MsgFilesCorrupt = 132,
  MsgAllFiles = 133,
  MsgDefaultPageFirst = 150,
  MsgDefaultPageLast = 155,
  // Ids the string table has no text for: their reports write nothing.
  MsgSeekError = 516,
  MsgNoFilesExtracted = 835,
  MsgSecurityNotSet = 996,
  MsgDeviceOutput = 1030,
  MsgInvalidName = 1110,
  MsgSubBlockHeaderCorrupt = 1135,
  MsgSubBlockMethod = 1136,
  MsgSubBlockCrc = 1137,
};

const char* LoadMessage(uint32_t id);
void SetExitCode(ExitCode code);
[[noreturn]] void FatalExit(ExitCode code);

void ReportError(const char* format, ...);
void LogLine(const char* format, ...);
void LogErrorLine(const char* format, ...);
void AppendLogLine(bool error, const char* text);

[[noreturn]] void ReportOutOfMemory();
[[noreturn]] void ReportReadError(const char* name);
[[noreturn]] void ReportWriteError(const char* name);
bool AskRetryWrite(const char* name);
[[noreturn]] void ReportCloseError(const char* name);
[[noreturn]] void ReportSeekError(const char* name);
void ReportOpenError(const char* name);
void ReportCreateError(const char* name);

// Progress: answers whether the run may go on.
bool ReportFileProgress(const char* name, bool skipped);
void ShowProgress(uint64_t total, uint64_t done);
uint32_t ProgressPercent(uint32_t done, uint32_t total);
void PumpOneMessage();
// The periodic pump and break check of long reads and writes: after the
// first 100 ms of the process it ends the run with UserBreak once the user
// has cancelled, and otherwise lets one window message through.
void PumpPeriodic();
