#pragma once
// The filter machine: a small 32-bit register machine that runs the filter
// programs carried in LZ and PPM streams over blocks of the unpacked
// output. Bytecode is parsed once (Prepare) into instructions whose
// operands name a register, an immediate or a masked memory address;
// Execute runs them with a step budget. The seven well-known programs are
// recognised by length and CRC-32 and run natively (standard_filters.h).
#include "decode/bit_reader.h"
#include "platform/memory.h"
#include "platform/types.h"

namespace vm {
constexpr uint32_t kMemorySize = 0x40000;
constexpr uint32_t kMemoryMask = kMemorySize - 1;
// Spare bytes after the memory, so a word access at the top stays inside.
constexpr uint32_t kMemorySpare = 4;
constexpr uint32_t kGlobalAddress = 0x3c000;
constexpr uint32_t kGlobalSize = 0x2000;
// Fixed words of the global area.
constexpr uint32_t kGlobalOutputSize = 0x1c;
constexpr uint32_t kGlobalOutputAddress = 0x20;
constexpr uint32_t kGlobalWrittenLow = 0x24;
constexpr uint32_t kGlobalWrittenHigh = 0x28;
constexpr uint32_t kGlobalExecCount = 0x2c;
constexpr uint32_t kGlobalFixedSize = 0x40;
constexpr int32_t kStepBudget = 25000000;
constexpr uint32_t kMaxCodeSize = 0x8000;

constexpr uint32_t kFlagCarry = 1;
constexpr uint32_t kFlagZero = 2;
constexpr uint32_t kFlagSign = 0x80000000u;

enum Opcode : uint8_t {
  kMov, kCmp, kAdd, kSub, kJz, kJnz, kInc, kDec,
  kJmp, kXor, kAnd, kOr, kTest, kJs, kJns, kJb,
  kJbe, kJa, kJae, kPush, kPop, kCall, kRet, kNot,
  kShl, kShr, kSar, kNeg, kPusha, kPopa, kPushf, kPopf,
  kMovzx, kMovsx, kXchg, kMul, kDiv, kAdc, kSbb, kNop,
  kStandard,
  kOpcodeCount
};

// Operand kinds.
enum : uint8_t { kOpRegister, kOpImmediate, kOpMemory, kOpNone };
// Base "register" of an absolute memory operand: reads as zero.
constexpr uint8_t kNoBase = 8;

uint32_t ReadNumber(BitReader& reader);

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
}  // namespace vm

struct FilterOperand {
  uint8_t kind = vm::kOpNone;
  uint8_t reg = 0;  // register number, or the base of a memory operand
  uint32_t value = 0;
  uint32_t displacement = 0;
};

struct FilterInstruction {
  uint8_t opcode = vm::kRet;
  bool byteMode = false;
  FilterOperand op[2];
};

struct FilterProgram {
  GrowArray<FilterInstruction> instructions;
  // The definition's instructions, used instead of `instructions` (not owned).
  FilterInstruction* sharedInstructions = nullptr;
  int32_t instructionCount = 0;
  GrowArray<uint8_t> globalData;
  GrowArray<uint8_t> staticData;
  uint32_t initRegs[7] = {};
  uint8_t* outputData = nullptr;
  uint32_t outputSize = 0;

  FilterInstruction* Code() { return sharedInstructions != nullptr ? sharedInstructions : instructions.items; }
};

class FilterMachine {
 public:
  FilterMachine() = default;
  ~FilterMachine();
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  void EnsureMemory();
  // Parses bytecode into an empty program. A wrong check byte gives a
  // program that only returns; a recognised standard program becomes one
  // `standard` instruction.
  void Prepare(const uint8_t* code, uint32_t length, FilterProgram* program);
  void SetMemory(uint32_t address, const uint8_t* data, uint32_t length);
  // Runs the program over the block in memory; afterwards the program's
  // outputData/outputSize describe the result.
  void Execute(FilterProgram* program);
  // Kind 1..7 of a standard program, or 0.
  static int FindStandardFilter(const uint8_t* code, uint32_t length);

  // Test support: parse recognised standard programs as bytecode too.
  bool recogniseStandard = true;
  // Steps a run may take. Fuzzing lowers it so that endless loops end fast.
  int32_t stepBudget = vm::kStepBudget;

  uint8_t* memory = nullptr;
  uint32_t regs[8] = {};
  uint32_t flags = 0;

 private:
  bool Interpret(FilterInstruction* code, int32_t count);
  void ParseOperand(FilterOperand* op, bool byteMode);

  BitReader codeReader;
};
