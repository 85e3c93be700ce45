#pragma once
// One filter record type serves both lists of the decoder: the defined
// filters (indexed by filter number; they own the parsed program) and the
// pending blocks waiting in the window for their filter to run (they share
// the definition's instructions and carry their own data and registers).
#include "decode/filter_machine.h"

struct Filter {
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  // Defined filter: how many records used its number after the defining
  // one. Pending block: that count at the time of its record.
  uint32_t execCount = 0;
  // The block starts beyond the free room of the window at the time of its
  // record: the next flush passes over it once.
  bool nextWindow = false;
  FilterProgram program;
};

// Record flag bits (the low three bits code the body length).
namespace filter_flags {
constexpr uint32_t kNumber = 0x80;
constexpr uint32_t kStartPlus258 = 0x40;
constexpr uint32_t kLength = 0x20;
constexpr uint32_t kRegisters = 0x10;
constexpr uint32_t kGlobalData = 0x08;
}  // namespace filter_flags
