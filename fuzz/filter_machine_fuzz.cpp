// The filter machine on arbitrary bytecode and memory. Layout of an input:
//   byte 0      control: bit 0 fixes the check byte, bits 1..3 pick a native
//               transform (1..7) to run instead of the bytecode, bit 4 runs
//               the program a second time on its own output, bits 5..7 the
//               block length class
//   byte 1..2   bytecode length L (little-endian, cut to what is there)
//   next 28     initial R0..R6
//   next L      bytecode
//   the rest    the block, copied to address 0, and user global data
// The step budget is lowered so that endless loops end in microseconds; a
// run that exhausts it must disable the code as the full budget would.
// fuzz-flags: -max_len=4096
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/filter_machine.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "filter_machine_fuzz: %s\n", what);
  abort();
}

void CheckOutput(const FilterMachine& machine, const FilterProgram& program) {
  const uint8_t* base = machine.memory;
  if (program.outputData < base || program.outputData + program.outputSize > base + vm::kMemorySize) {
    Fail("output outside machine memory");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 31) return 0;
  static FilterMachine machine;
  machine.EnsureMemory();
  machine.stepBudget = 2000;
  const uint8_t control = data[0];
  size_t codeLength = data[1] | size_t(data[2]) << 8;
  uint32_t regs[7];
  memcpy(regs, data + 3, sizeof(regs));
  data += 31;
  size -= 31;
  if (codeLength > size) codeLength = size;
  std::vector<uint8_t> code(data, data + codeLength);
  data += codeLength;
  size -= codeLength;
  if ((control & 1) && !code.empty()) {
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    code[0] = check;
  }

  // Block lengths around the native transforms' limits, or what is there.
  static const uint32_t kLengths[8] = {0, 1, 5, 22, 0x1dfff, 0x1e000, 0x3bfff, 0x3c000};
  const uint32_t lengthClass = control >> 5;
  uint32_t blockLength = lengthClass == 0 ? uint32_t(size) : kLengths[lengthClass];
  const size_t given = size < blockLength ? size : blockLength;
  machine.SetMemory(0, data, uint32_t(given));
  if (given < blockLength) memset(machine.memory + given, 0x5a, blockLength - given);
  const uint8_t* user = data + given;
  const size_t userSize = size - given < 256 ? size - given : 256;

  FilterProgram program;
  const uint32_t kind = (control >> 1) & 7;
  if (kind != 0) {
    FilterInstruction standard;
    standard.opcode = vm::kStandard;
    standard.op[0].kind = vm::kOpImmediate;
    standard.op[0].value = kind;
    program.instructions.Push(standard);
    FilterInstruction ret;
    program.instructions.Push(ret);
    program.instructionCount = 2;
  } else {
    machine.Prepare(code.data(), uint32_t(code.size()), &program);
  }
  memcpy(program.initRegs, regs, sizeof(regs));
  program.initRegs[4] = blockLength;
  program.globalData.Resize(int32_t(vm::kGlobalFixedSize + userSize));
  memset(program.globalData.items, 0, vm::kGlobalFixedSize);
  for (int i = 0; i < 7; i++) vm::Store32(program.globalData.items + 4 * i, program.initRegs[i]);
  vm::Store32(program.globalData.items + vm::kGlobalOutputSize, blockLength);
  if (userSize > 0) memcpy(program.globalData.items + vm::kGlobalFixedSize, user, userSize);

  machine.Execute(&program);
  CheckOutput(machine, program);
  if (control & 0x10) {
    // The output as the next block, as a chained record gives it.
    const uint32_t n = program.outputSize;
    machine.SetMemory(0, program.outputData, n);
    vm::Store32(program.globalData.items + vm::kGlobalOutputSize, n);
    program.initRegs[4] = n;
    machine.Execute(&program);
    CheckOutput(machine, program);
  }
  // A program that ran out of steps is disabled: its next run passes the
  // block through at once.
  if (program.instructionCount > 0 && program.Code()[0].opcode == vm::kRet) {
    vm::Store32(program.globalData.items + vm::kGlobalOutputSize, 7);
    machine.Execute(&program);
    if (program.outputData != machine.memory || program.outputSize != 7) Fail("a disabled program did something");
  }
  return 0;
}
