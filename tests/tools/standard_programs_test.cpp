// The standard filters' bytecode: recognised by the decoder, and, when
// interpreted instead, giving exactly what the native transforms give.
#include "vekpack/standard_programs.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/filter_machine.h"
#include "decode/standard_filters.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a program on a block the way the decoder sets it up; returns the
// output it reports.
Bytes RunOn(FilterMachine& machine, FilterProgram& program, const Bytes& block, uint32_t r0, uint32_t r1,
            uint32_t position) {
  // Leftovers of earlier runs must not matter: start from the same memory.
  memset(machine.memory, 0xa5, vm::kMemorySize + vm::kMemorySpare);
  machine.SetMemory(0, block.data(), uint32_t(block.size()));
  uint32_t regs[7] = {r0, r1, 0, vm::kGlobalAddress, uint32_t(block.size()), 0, position};
  memcpy(program.initRegs, regs, sizeof(regs));
  program.globalData.Resize(vm::kGlobalFixedSize);
  memset(program.globalData.items, 0, vm::kGlobalFixedSize);
  for (int i = 0; i < 7; i++) vm::Store32(program.globalData.items + 4 * i, regs[i]);
  vm::Store32(program.globalData.items + vm::kGlobalOutputSize, uint32_t(block.size()));
  machine.Execute(&program);
  return Bytes(program.outputData, program.outputData + program.outputSize);
}

TEST(StandardPrograms, RecognisedByLengthAndCrc) {
  for (int kind = 1; kind <= 7; kind++) {
    const Bytes& code = StandardFilterCode(kind);
    ASSERT_FALSE(code.empty()) << kind;
    EXPECT_EQ(FilterMachine::FindStandardFilter(code.data(), uint32_t(code.size())), kind);
    FilterMachine machine;
    machine.EnsureMemory();
    FilterProgram program;
    machine.Prepare(code.data(), uint32_t(code.size()), &program);
    EXPECT_EQ(program.Code()[0].opcode, vm::kStandard) << kind;
    // One changed byte (check byte kept right) makes it an ordinary program.
    Bytes changed = code;
    changed.back() ^= 0x10;
    changed[0] ^= 0x10;
    EXPECT_EQ(FilterMachine::FindStandardFilter(changed.data(), uint32_t(changed.size())), 0);
    FilterProgram other;
    machine.Prepare(changed.data(), uint32_t(changed.size()), &other);
    EXPECT_NE(other.Code()[0].opcode, vm::kStandard);
  }
}

TEST(StandardPrograms, InterpretedBytecodeMatchesTheNativeTransform) {
  std::mt19937 random(7);
  FilterMachine interpreter;
  interpreter.recogniseStandard = false;
  interpreter.EnsureMemory();
  FilterMachine native;
  native.EnsureMemory();
  struct Setting {
    int kind;
    uint32_t r0, r1;
  };
  const Setting settings[] = {
      {kX86Calls, 0, 0},      {kX86CallsJumps, 0, 0}, {kIa64Branches, 0, 0}, {kColourPredict, 3 * 7, 0},
      {kColourPredict, 30, 1}, {kColourPredict, 3, 2}, {kDelta, 1, 0},        {kDelta, 3, 0},
      {kDelta, 4, 0},         {kUpperCaseEscape, 0, 0}, {kAudioPredict, 1, 0}, {kAudioPredict, 2, 0},
      {kAudioPredict, 5, 0},
  };
  for (const Setting& s : settings) {
    const Bytes& code = StandardFilterCode(s.kind);
    ASSERT_FALSE(code.empty()) << s.kind;
    FilterProgram interpreted, recognised;
    interpreter.Prepare(code.data(), uint32_t(code.size()), &interpreted);
    native.Prepare(code.data(), uint32_t(code.size()), &recognised);
    for (uint32_t size : {5u, 22u, 37u, 64u, 333u, 4096u, 20000u}) {
      Bytes block(size);
      for (auto& b : block) {
        // Bytes the filters look for, often.
        uint32_t r = random();
        b = r % 4 == 0 ? uint8_t(0xe8 + (r >> 8) % 2) : r % 4 == 1 ? 2 : uint8_t(r >> 16);
      }
      uint32_t position = random() % 0x100000;
      Bytes a = RunOn(interpreter, interpreted, block, s.r0, s.r1, position);
      Bytes b = RunOn(native, recognised, block, s.r0, s.r1, position);
      EXPECT_TRUE(a == b) << "kind " << s.kind << " r0 " << s.r0 << " size " << size;
    }
  }
}

}  // namespace
