/*
 * Drives the filter interpreter directly. The test assembler produces bytecode, Prepare parses it
 * into a FilterProgram, and Execute runs it on a block copied to address 0; the result is read
 * back through outputData and outputSize. The tests cover the variable-length number format,
 * check-byte rejection, jump-operand rewriting, the ways a run ends, each opcode's result and
 * flags, the stack, address masking, output bounds and random bytecode. EnsureMemory must run
 * before Prepare or Execute, and one machine's memory is reused across all its runs.
 */
#include "decode/filter_machine.h"

#include <gtest/gtest.h>

#include <vector>

#include "decode/standard_filters.h"
#include "filter_assembler.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace filter_asm;

// A machine with one program prepared from bytecode, run on a block the way
// the scheduler runs it: registers and the fixed global words set up.
struct Machine {
  explicit Machine(const Bytes& code) {
    machine.EnsureMemory();
    machine.Prepare(code.data(), uint32_t(code.size()), &program);
  }
  Machine(const Assembler& a) : Machine(a.Assemble()) {}

  Bytes Execute(const Bytes& block, uint32_t r0 = 0, uint32_t r1 = 0) {
    machine.SetMemory(0, block.data(), uint32_t(block.size()));
    // R3 points at the global area and R4 holds the block length, while R2, R5 and R6 start at 0.
    uint32_t regs[7] = {r0, r1, 0, vm::kGlobalAddress, uint32_t(block.size()), 0, 0};
    memcpy(program.initRegs, regs, sizeof(regs));
    program.globalData.Resize(vm::kGlobalFixedSize);
    memset(program.globalData.items, 0, vm::kGlobalFixedSize);
    // The first seven global words mirror the starting registers. The output-size word defaults to
    // the whole block and the output address word stays 0, so a program that never writes them
    // returns the block as changed in place.
    for (int i = 0; i < 7; i++) vm::Store32(program.globalData.items + 4 * i, regs[i]);
    vm::Store32(program.globalData.items + vm::kGlobalOutputSize, uint32_t(block.size()));
    machine.Execute(&program);
    return Bytes(program.outputData, program.outputData + program.outputSize);
  }
  uint32_t Word(uint32_t address) const { return vm::Load32(machine.memory + address); }

  FilterMachine machine;
  FilterProgram program;
};

// Encodes v the same way the assembler writes numbers into bytecode.
BitSink NumberBits(uint32_t v) {
  BitSink s;
  s.Number(v);
  return s;
}

TEST(FilterMachine, ReadNumberForms) {
  struct Case {
    std::vector<int> bits;  // each entry one bit
    uint32_t value;
    int32_t length;
  };
  auto bitsOf = [](uint32_t v, int n) {
    std::vector<int> b;
    for (int i = n - 1; i >= 0; i--) b.push_back((v >> i) & 1);
    return b;
  };
  auto cat = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A 2-bit selector picks the form: 0 takes 4 bits, 1 takes 8, 2 takes 16 and 3 takes 32. In the
  // 8-bit form, a zero high nibble switches to a negative form: the nibble is consumed and 8 more
  // bits fill the low byte of 0xffffff00, so 2 + 4 + 8 = 14 bits give 0xffffff7f.
  const Case cases[] = {
      {cat(bitsOf(0, 2), bitsOf(9, 4)), 9, 6},
      {cat(bitsOf(1, 2), bitsOf(0x3a, 8)), 0x3a, 10},
      {cat(cat(bitsOf(1, 2), bitsOf(0, 4)), bitsOf(0x7f, 8)), 0xffffff7f, 14},
      {cat(bitsOf(2, 2), bitsOf(0xbeef, 16)), 0xbeef, 18},
      {cat(bitsOf(3, 2), bitsOf(0xdeadbeef, 32)), 0xdeadbeef, 34},
  };
  for (const Case& c : cases) {
    BitSink s;
    for (int b : c.bits) s.Bit(uint32_t(b));
    BitReader r;
    r.Load(s.bytes.data(), int32_t(s.bytes.size()));
    EXPECT_EQ(vm::ReadNumber(r), c.value);
    // The reader must stop exactly after the number, so the consumed bit count is checked along
    // with the value.
    EXPECT_EQ(r.bytePos * 8 + r.bitPos, c.length);
  }
  // The assembler's shortest forms read back.
  for (uint32_t v : {0u, 15u, 16u, 255u, 256u, 0xffffff00u, 0xffffffffu, 65535u, 65536u, 0x3c000u}) {
    BitSink s = NumberBits(v);
    BitReader r;
    r.Load(s.bytes.data(), int32_t(s.bytes.size()));
    EXPECT_EQ(vm::ReadNumber(r), v);
  }
}

TEST(FilterMachine, WrongCheckBytePassesTheBlockThrough) {
  Assembler a;
  a.Op(inc, Mem(0));
  Bytes code = a.Assemble();
  // The leading check byte is the XOR of all later bytes; flipping one of its bits makes Prepare
  // drop the code and keep a single instruction.
  code[0] ^= 1;
  Machine run(code);
  EXPECT_EQ(run.program.instructionCount, 1);
  // With only that instruction left, the block comes back unchanged.
  EXPECT_EQ(run.Execute({1, 2, 3}), (Bytes{1, 2, 3}));
  // With the right check byte the same code runs.
  code[0] ^= 1;
  Machine good(code);
  EXPECT_EQ(good.Execute({1, 2, 3}), (Bytes{2, 2, 3}));
}

TEST(FilterMachine, RelativeJumpNumbers) {
  Assembler a;
  for (int i = 0; i < 20; i++) a.Op(nop);
  a.Op(jmp, Imm(8));    // 20 + 8 - 16 = 12
  a.Op(jmp, Imm(136));  // 21 + 136 - 264 = -107: past the end
  a.Op(jmp, Imm(3));    // 22 + 3
  a.Op(jmp, Imm(20));   // 23 + 20 - 8
  a.Op(jz, Imm(300));   // absolute 44
  a.Op(jmp, R(1));      // registers stay registers
  Machine run(a);
  FilterInstruction* code = run.program.Code();
  // Prepare rewrites each jump immediate into an absolute instruction index, using the arithmetic
  // noted on each Op line above; the immediate 300 is kept as given.
  EXPECT_EQ(code[20].op[0].value, 12u);
  EXPECT_EQ(code[21].op[0].value, uint32_t(-107));
  EXPECT_EQ(code[22].op[0].value, 25u);
  EXPECT_EQ(code[23].op[0].value, 35u);
  EXPECT_EQ(code[24].op[0].value, 44u);
  EXPECT_EQ(code[25].op[0].kind, vm::kOpRegister);
  // The padding bits of the last byte parse as one more instruction; a ret
  // ends every program.
  EXPECT_GE(run.program.instructionCount, 27);
  EXPECT_EQ(code[run.program.instructionCount - 1].opcode, vm::kRet);
}

TEST(FilterMachine, JumpPastTheEndAndEmptyStackReturnEndTheRun) {
  Assembler a;
  a.Op(inc, Mem(0));
  a.Op(jmp, Exit());
  a.Op(inc, Mem(0));
  Machine run(a);
  // The jmp to Exit leaves the second inc unrun, so the byte 5 becomes 6 and not 7.
  EXPECT_EQ(run.Execute({5}), Bytes{6});

  Assembler r;
  r.Op(inc, Mem(0));
  r.Op(ret);  // R7 = 0x40000: nothing on the stack
  r.Op(inc, Mem(0));
  Machine run2(r);
  EXPECT_EQ(run2.Execute({5}), Bytes{6});
}

TEST(FilterMachine, RunawayProgramIsDisabledForEveryBlockSharingIt) {
  Assembler a;
  a.Op(mov, Abs(vm::kGlobalAddress + vm::kGlobalOutputSize), Imm(1));  // runs once before the loop
  a.Op(inc, Mem(0));
  int self = a.NewLabel();
  a.Bind(self);
  a.Op(jmp, a.L(self));
  Machine run(a);
  // The budget ends the run; the output is what the global area says then.
  EXPECT_EQ(run.Execute({7, 8, 9}), Bytes{8});
  // Disabling the runaway program replaces its first instruction with a ret.
  EXPECT_EQ(run.program.Code()[0].opcode, vm::kRet);
  // Another block sharing the code passes through unchanged at once.
  FilterProgram shared;
  // This program owns no code and borrows the disabled instruction array; its output size is 2 and
  // the block {3, 4} sits at address 0.
  shared.sharedInstructions = run.program.Code();
  shared.instructionCount = run.program.instructionCount;
  shared.globalData.Resize(vm::kGlobalFixedSize);
  memset(shared.globalData.items, 0, vm::kGlobalFixedSize);
  vm::Store32(shared.globalData.items + vm::kGlobalOutputSize, 2);
  run.machine.SetMemory(0, Bytes{3, 4}.data(), 2);
  run.machine.Execute(&shared);
  EXPECT_EQ(Bytes(shared.outputData, shared.outputData + shared.outputSize), (Bytes{3, 4}));
}

// One instruction on R0 and R1; returns R0 and the flags it left.
struct Outcome {
  uint32_t result;
  uint32_t flags;
};
// push R2 and popf load the starting flags from R2. After the instruction under test, pushf and
// pop R3 copy the flags out. Execute is called on the machine directly, so only initRegs sets the
// registers.
Outcome Apply(Opcode op, bool byteMode, uint32_t a, uint32_t b, uint32_t flagsBefore = 0) {
  Assembler as;
  as.Op(push, R(2));
  as.Op(popf);
  if (byteMode) {
    as.OpB(op, R(0), R(1));
  } else {
    as.Op(op, R(0), R(1));
  }
  as.Op(pushf);
  as.Op(pop, R(3));
  Machine run(as);
  run.program.initRegs[0] = a;
  run.program.initRegs[1] = b;
  run.program.initRegs[2] = flagsBefore;
  run.machine.Execute(&run.program);
  return {run.machine.regs[0], run.machine.regs[3]};
}

TEST(FilterMachine, ArithmeticAndFlags) {
  constexpr uint32_t C = vm::kFlagCarry, Z = vm::kFlagZero, S = vm::kFlagSign;
  struct Case {
    Opcode op;
    bool byteMode;
    uint32_t a, b, flagsBefore;
    uint32_t result, flags;
  };
  // Each row gives R0, R1, the flags before, the expected R0 and the expected flags. For example,
  // mul keeps the low 32 bits of 0x10001 * 0x10001 = 0x100020001, which is 0x20001. sbb computes 5
  // - 0xffffffff - 1, which wraps back to 5 with carry set.
  const Case cases[] = {
      {cmp, false, 5, 5, 0, 5, Z},
      {cmp, false, 3, 5, 0, 3, C | S},
      {cmp, false, 5, 3, 0, 5, 0},
      {add, false, 0xffffffff, 1, 0, 0, Z},  // zero alone, no carry
      {add, false, 0xffffffff, 2, 0, 1, C},
      {add, false, 0x7fffffff, 1, 0, 0x80000000, S},
      // Byte mode: 0xff + 1 stores 0 but the 32-bit result 0x100 decides.
      {add, true, 0x123456ff, 1, 0, 0x12345600, 0},
      {sub, false, 0, 1, 0, 0xffffffff, C | S},
      {inc, false, 0xffffffff, 0, 0, 0, Z},
      {dec, false, 0, 0, C, 0xffffffff, S},
      {xor_, false, 0xf0, 0xf0, 0, 0, Z},
      {and_, false, 0x80000001, 0x80000000, 0, 0x80000000, S},
      {or_, false, 0, 0, S, 0, Z},
      {test, false, 6, 1, 0, 6, Z},
      {shl, false, 0x80000001, 1, 0, 2, C},
      {shl, false, 3, 0, 0, 3, C},  // count 0: carry is bit 0 (shift by 31)
      {shl, false, 2, 0, 0, 2, 0},
      {shl, false, 1, 33, 0, 2, 0},  // counts modulo 32
      {shr, false, 3, 1, 0, 1, C},
      {shr, false, 1, 1, 0, 0, Z | C},
      {sar, false, 0x80000000, 4, 0, 0xf8000000, S},
      {sar, false, 0x80000008, 4, 0, 0xf8000000, S | C},
      {neg, false, 1, 0, 0, 0xffffffff, S | C},
      {neg, false, 0, 0, C, 0, Z},
      {mul, false, 0x10001, 0x10001, 0, 0x20001, 0},
      {div_, false, 100, 7, Z, 14, Z},
      {div_, false, 100, 0, 0, 100, 0},  // division by zero changes nothing
      {adc, false, 0xffffffff, 0, C, 0, Z},
      {adc, false, 5, 0xffffffff, C, 5, C},  // r = a with carry in
      {adc, false, 1, 1, C, 3, 0},
      {sbb, false, 5, 0, C, 4, 0},
      {sbb, false, 5, 0xffffffff, C, 5, C},
      {sbb, false, 0, 0, C, 0xffffffff, C | S},
      {not_, false, 0x0f0f0f0f, 0, C, 0xf0f0f0f0, C},  // flags unchanged
      {mov, true, 0x11223344, 0xaabbccdd, 0, 0x112233dd, 0},
      {movzx, false, 0x11223344, 0xaabbccf0, 0, 0xf0, 0},
      {movsx, false, 0x11223344, 0xaabbccf0, 0, 0xfffffff0, 0},
      {xchg, false, 1, 2, 0, 2, 0},
  };
  for (const Case& c : cases) {
    Outcome o = Apply(c.op, c.byteMode, c.a, c.b, c.flagsBefore);
    EXPECT_EQ(o.result, c.result) << "opcode " << int(c.op) << " a " << c.a << " b " << c.b;
    EXPECT_EQ(o.flags, c.flags) << "opcode " << int(c.op) << " a " << c.a << " b " << c.b;
  }
}

TEST(FilterMachine, ConditionalJumps) {
  constexpr uint32_t C = vm::kFlagCarry, Z = vm::kFlagZero, S = vm::kFlagSign;
  struct Case {
    Opcode op;
    uint32_t flags;
    bool taken;
  };
  // jb and jae look only at carry, jbe is taken on carry or zero, and ja needs both clear; sign
  // alone affects none of them.
  const Case cases[] = {
      {jz, Z, true},    {jz, 0, false},   {jnz, 0, true},   {jnz, Z, false}, {js, S, true},
      {js, 0, false},   {jns, 0, true},   {jns, S, false},  {jb, C, true},   {jb, Z, false},
      {jbe, Z, true},   {jbe, C, true},   {jbe, S, false},  {ja, 0, true},   {ja, C, false},
      {ja, Z, false},   {jae, Z, true},   {jae, C, false},
  };
  // Flags are set by pushing an immediate and popping it into the flag word. A taken jump skips
  // the inc, leaving the byte at 0.
  for (const Case& c : cases) {
    Assembler a;
    a.Op(push, Imm(c.flags));
    a.Op(popf);
    int skip = a.NewLabel();
    a.Op(c.op, a.L(skip));
    a.Op(inc, Mem(0));
    a.Bind(skip);
    Machine run(a);
    EXPECT_EQ(run.Execute({0}), Bytes{uint8_t(c.taken ? 0 : 1)}) << int(c.op) << " flags " << c.flags;
  }
}

TEST(FilterMachine, StackCallsAndRegisterFrames) {
  Assembler a;
  int sub1 = a.NewLabel();
  a.Op(mov, R(0), Imm(10));
  // call pushes the index of the next instruction, which is 2. The subroutine stores that value at
  // address 0 before ret returns there.
  a.Op(call, a.L(sub1));
  a.Op(mov, Abs(4), R(0));  // 11
  // R5 keeps the stack pointer from before pusha, so the eight-word frame spans R5 - 32 up to R5.
  a.Op(mov, R(5), R(7));
  a.Op(pusha);
  a.Op(mov, Abs(8), R(7));  // R7 - 32
  a.Op(mov, R(0), Imm(0));
  // R0 and R7 are cleared so that the checks show popa restores them from the frame. R7 is first
  // rebuilt as the saved value minus 32 so that popa finds the frame, and it ends at kMemorySize,
  // the empty-stack top.
  a.Op(mov, R(7), Imm(0));
  a.Op(mov, R(7), Mem(5, uint32_t(-32)));  // the saved R7 is at the bottom of the frame
  a.Op(sub, R(7), Imm(32));
  a.Op(popa);
  a.Op(mov, Abs(12), R(0));  // R0 restored: 11
  a.Op(mov, Abs(16), R(7));
  a.Op(jmp, Exit());
  a.Bind(sub1);
  a.Op(mov, Abs(0), Mem(7));  // the return index
  a.Op(inc, R(0));
  a.Op(ret);
  Machine run(a);
  run.Execute(Bytes(20, 0));
  EXPECT_EQ(run.Word(0), 2u);
  EXPECT_EQ(run.Word(4), 11u);
  // pusha stored eight 4-byte registers below the starting top, kMemorySize.
  EXPECT_EQ(run.Word(8), vm::kMemorySize - 32);
  EXPECT_EQ(run.Word(12), 11u);
  EXPECT_EQ(run.Word(16), vm::kMemorySize);
}

TEST(FilterMachine, AddressesWrapAtTheTopOfMemory) {
  Assembler a;
  a.Op(mov, R(1), Imm(1));
  a.OpB(mov, Mem(1, 0x3ffff), Imm(0x5a));  // [1 + 0x3ffff] is address 0
  a.Op(mov, Abs(0x3ffff), Imm(0x44332211));  // a word at the top: three spare bytes
  a.Op(mov, Abs(0x7ffff), R(1));              // masked down to 0x3ffff
  Machine run(a);
  // Only the byte written through the wrapped address shows in the block; the two word stores land
  // at the top of memory.
  EXPECT_EQ(run.Execute({0, 0}), (Bytes{0x5a, 0}));
  const uint8_t* top = run.machine.memory + 0x3ffff;
  // The second word store overwrote all four bytes of the first. Its low byte 1 sits at 0x3ffff,
  // and the other three bytes, which lie past kMemorySize in the spare bytes, are 0.
  EXPECT_EQ(top[0], 1);
  EXPECT_EQ(top[1], 0);
  EXPECT_EQ(top[3], 0);
}

TEST(FilterMachine, OutputDescriptionBeyondMemoryIsEmpty) {
  // An output range that ends at or past 0x40000, as 0x3ff00 + 0x100 does, becomes an empty output
  // starting at memory. The range 0x3fe00 + 0x1ff ends at 0x3ffff and is kept.
  for (uint32_t address : {0x3ff00u, 0x3ffffu}) {
    Assembler a;
    a.Op(mov, Mem(3, vm::kGlobalOutputAddress), Imm(address));
    a.Op(mov, Mem(3, vm::kGlobalOutputSize), Imm(0x100));
    Machine run(a);
    EXPECT_TRUE(run.Execute({1, 2}).empty());
    EXPECT_EQ(run.program.outputData, run.machine.memory);
  }
  Assembler ok;
  ok.Op(mov, Mem(3, vm::kGlobalOutputAddress), Imm(0x3fe00));
  ok.Op(mov, Mem(3, vm::kGlobalOutputSize), Imm(0x1ff));
  Machine run(ok);
  EXPECT_EQ(run.Execute({1}).size(), 0x1ffu);
}

TEST(FilterMachine, StaticDataFollowsTheGlobalData) {
  Assembler a;
  // Copies the first word after the fixed global area, where the static data is placed, over the
  // block's first four bytes.
  a.Op(mov, Mem(0), Abs(vm::kGlobalAddress + vm::kGlobalFixedSize));
  Bytes statics = {0xde, 0xad, 0xbe, 0xef};
  Bytes code = a.Assemble(&statics);
  Machine run(code);
  EXPECT_EQ(run.program.staticData.count, 4);
  EXPECT_EQ(run.Execute({0, 0, 0, 0, 9}), (Bytes{0xde, 0xad, 0xbe, 0xef, 9}));
}

TEST(FilterMachine, HostileBytecodeStaysInsideTheMachine) {
  // Random code, with the check byte set so that it is parsed and run.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return uint8_t(seed >> 16);
  };
  FilterMachine machine;
  machine.EnsureMemory();
  for (int round = 0; round < 12; round++) {
    // Each round uses 1 to 64 random bytes, and byte 0 is then set to the XOR of the rest. With a
    // passing check, the random bytes are actually parsed and run.
    Bytes code(1 + next() % 64);
    for (auto& b : code) b = next();
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    code[0] = check;
    FilterProgram program;
    machine.Prepare(code.data(), uint32_t(code.size()), &program);
    program.globalData.Resize(vm::kGlobalFixedSize);
    memset(program.globalData.items, 0, vm::kGlobalFixedSize);
    // Only the bound is checked: whatever the code does, the output range must lie inside the
    // machine's memory.
    program.initRegs[4] = 100;
    machine.Execute(&program);
    EXPECT_LE(program.outputData + program.outputSize, machine.memory + vm::kMemorySize);
  }
}

}  // namespace
