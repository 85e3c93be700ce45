#include <cstring>

#include "driver/sfx_state.h"

namespace {

// Where the switch tail starts: the first blank or slash after the program's
// name. A quoted name is skipped as a whole; without its closing quote there
// is no tail at all.
const char* FindTailStart(const char* line) {
  const char* p = line;
  if (*p == '"') {
    p = strchr(p + 1, '"');
    if (p == nullptr) return nullptr;
  }
  for (; *p != 0; p++) {
    if (*p == ' ' || *p == '/') return p;
  }
  return nullptr;
}

// The silent switch is "/s" anywhere or "-s" at the start or after a blank
// (either case), outside double quotes, followed by a blank or the end.
// Returns whether the switch was found; *onlyBlanks tells whether the part
// scanned so far held nothing but blanks.
bool FindSilentSwitch(const char* tail, bool* onlyBlanks) {
  bool inQuotes = false;
  *onlyBlanks = true;
  for (const char* p = tail; *p != 0; p++) {
    if (*p != ' ') *onlyBlanks = false;
    if (*p == '"') {
      inQuotes = !inQuotes;
      continue;
    }
    if (inQuotes) continue;
    bool isSwitch = *p == '/' || (*p == '-' && (p == tail || p[-1] == ' '));
    if (isSwitch && (p[1] == 's' || p[1] == 'S') && (p[2] == ' ' || p[2] == 0)) return true;
  }
  return false;
}

}  // namespace

void ParseCommandLine(const char* commandLine, SfxState* state) {
  state->switchTail[0] = 0;
  if (commandLine == nullptr) return;
  const char* start = FindTailStart(commandLine);
  if (start == nullptr) return;
  strncpy(state->switchTail, start, sizeof(state->switchTail) - 1);
  state->switchTail[sizeof(state->switchTail) - 1] = 0;

  bool onlyBlanks = true;
  if (FindSilentSwitch(state->switchTail, &onlyBlanks)) {
    state->silentLevel = 1;
    state->silentFromCommandLine = true;
  } else if (onlyBlanks) {
    // A tail of blanks is no tail: Setup programs get no stray parameters.
    state->switchTail[0] = 0;
  }
}
