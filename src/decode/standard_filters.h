#pragma once
// Native forms of the seven standard filter programs. Each works on the
// block at address 0 of the filter machine's memory, takes its parameters
// from the registers (R4 block length, R6 file position, R0/R1 settings)
// and reports its output through the global area, exactly as the
// program would.
#include "platform/types.h"

enum StandardFilterKind {
  kX86Calls = 1,
  kX86CallsJumps = 2,
  kIa64Branches = 3,
  kColourPredict = 4,
  kAudioPredict = 5,
  kDelta = 6,
  kUpperCaseEscape = 7,
};

// memory: the machine's memory (0x40000 bytes plus 4 spare); regs: R0..R7.
void RunStandardFilter(int kind, uint8_t* memory, const uint32_t* regs);
