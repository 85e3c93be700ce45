#pragma once
// The one process-wide record of a run.
#include "platform/types.h"
#include "report/run_status.h"

class CommentViewer;

// The reporting services see the RunStatus part (run state, error count,
// prompt answers) through Run(); sfx installs itself there.
struct SfxState : RunStatus {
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

  // Dialog state.
  void* mainWindow = nullptr;
  void* messageOwner = nullptr;
  bool logStarted = false;
  void* appIcon = nullptr;
  void* appBitmap = nullptr;
  CommentViewer* startViewer = nullptr;
  CommentViewer* licenseViewer = nullptr;
};
extern SfxState sfx;

// Reads the comment of the archive in moduleFileName into commentText and
// commentLength (null and 0 when there is none or it cannot be read).
void LoadSfxComment(SfxState* state);

// Reads the command line into switchTail and scans it for the silent switch.
void ParseCommandLine(const char* commandLine, SfxState* state);
