#pragma once
// The one process-wide record of a run.
#include "platform/types.h"

enum class RunState { Running, CancelRequested, Closing };

class CommentViewer;

struct SfxState {
  // Command line and environment.
  char switchTail[kNameSize] = {};
  int32_t silentLevel = 0;
  bool silentFromCommandLine = false;
  char moduleFileName[kNameSize] = {};

  // Script results.
  char* commentText = nullptr;
  int32_t commentLength = 0;
  char* displayText = nullptr;
  char* licenseText = nullptr;
  char scriptPath[kNameSize] = {};
  bool tempMode = false;
  bool tempDeclined = false;
  bool savePath = false;
  bool replaceAll = false;
  bool skipAll = false;
  char password[kPasswordSize] = {};

  // Dialog state.
  void* mainWindow = nullptr;
  void* messageOwner = nullptr;
  RunState runState = RunState::Running;
  int32_t errorLines = 0;
  bool logStarted = false;
  bool extracting = false;
  bool finished = false;
  bool fatalShown = false;
  void* appIcon = nullptr;
  void* appBitmap = nullptr;
  CommentViewer* startViewer = nullptr;
  CommentViewer* licenseViewer = nullptr;
  uint32_t newFileSize = 0;
  uint32_t newFileTime = 0;
};
extern SfxState sfx;

// Reads the comment of the archive in moduleFileName into commentText and
// commentLength (null and 0 when there is none or it cannot be read).
void LoadSfxComment(SfxState* state);

// Reads the command line into switchTail and scans it for the silent switch.
void ParseCommandLine(const char* commandLine, SfxState* state);
