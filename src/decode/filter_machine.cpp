/*
 * Turns filter program code into instruction records and runs them on a small register machine
 * with a flat memory. Prepare decodes the bit-packed code through codeReader into a FilterProgram,
 * or into a single kStandard instruction when the code's length and CRC match one of the known
 * programs. Execute loads the program's initial registers and its global and static data into
 * memory, interprets the code, then reads the output address and size back from the global area.
 * memory, regs and flags are shared by all programs run on one machine. Execute writes into memory
 * without checking it, so EnsureMemory must have run first.
 */
#include "decode/filter_machine.h"

#include "decode/standard_filters.h"
#include "report/errors.h"
#include "platform/crc32.h"

using namespace vm;

namespace {

// Per opcode: operand count (low two bits), byte-mode bit, and whether an
// immediate operand is an instruction index (jumps and call).
constexpr uint8_t kTwo = 2, kOne = 1, kByte = 4, kRel = 8;
// Indexed by opcode number in the order of the row comments, so mov is 0 and standard is 40. The
// values that Prepare can decode reach only 39, so kStandard comes only from recognising a known
// program.
constexpr uint8_t kOpcodeInfo[kOpcodeCount] = {
    kTwo | kByte, kTwo | kByte, kTwo | kByte, kTwo | kByte,  // mov cmp add sub
    kOne | kRel,  kOne | kRel,  kOne | kByte, kOne | kByte,  // jz jnz inc dec
    kOne | kRel,  kTwo | kByte, kTwo | kByte, kTwo | kByte,  // jmp xor and or
    kTwo | kByte, kOne | kRel,  kOne | kRel,  kOne | kRel,   // test js jns jb
    kOne | kRel,  kOne | kRel,  kOne | kRel,  kOne,          // jbe ja jae push
    kOne,         kOne | kRel,  0,            kOne | kByte,  // pop call ret not
    kTwo | kByte, kTwo | kByte, kTwo | kByte, kOne | kByte,  // shl shr sar neg
    0,            0,            0,            0,             // pusha popa pushf popf
    kTwo,         kTwo,         kTwo | kByte, kTwo | kByte,  // movzx movsx xchg mul
    kTwo | kByte, kTwo | kByte, kTwo | kByte, 0,             // div adc sbb nop
    kOne,                                                    // standard
};

struct StandardProgram {
  uint32_t length;
  uint32_t crc;
};
constexpr StandardProgram kStandardPrograms[] = {
    {53, 0xad576887}, {57, 0x3cd7e57e}, {120, 0x3769893f}, {149, 0x1c2c5dc8},
    {216, 0xbc85e701}, {29, 0x0e06077d}, {40, 0x46b9c560},
};

// Logic results clear the carry flag: a zero result gives only kFlagZero, any other result gives
// its sign bit.
inline uint32_t ZeroOrSign(uint32_t r) { return r == 0 ? kFlagZero : (r & kFlagSign); }

}  // namespace

// The top two bits of the next 16 select the width. 00 gives a 4-bit value in 6 bits. 01 gives an
// 8-bit value in 10 bits, or, when its first four bits are zero, a negative byte in 14 bits. 10
// gives 16 bits after the tag, and 11 gives 32.
uint32_t vm::ReadNumber(BitReader& reader) {
  uint32_t data = reader.Peek16();
  switch (data & 0xc000) {
    case 0:
      reader.SkipBits(6);
      return (data >> 10) & 0xf;
    // Example: 0x4C00 has tag 01 and a non-zero nibble, so it yields (0x4C00 >> 6) & 0xff = 0x30.
    // 0x4004 has a zero nibble, so it yields 0xffffff01.
    case 0x4000:
      if ((data & 0x3c00) == 0) {
        reader.SkipBits(14);
        return 0xffffff00u | ((data >> 2) & 0xff);
      }
      reader.SkipBits(10);
      return (data >> 6) & 0xff;
    case 0x8000:
      reader.SkipBits(2);
      data = reader.Peek16();
      reader.SkipBits(16);
      return data;
    // The high half is read first, with each half taking the next 16 bits.
    default: {
      reader.SkipBits(2);
      uint32_t high = reader.Peek16();
      reader.SkipBits(16);
      uint32_t low = reader.Peek16();
      reader.SkipBits(16);
      return high << 16 | low;
    }
  }
}

FilterMachine::~FilterMachine() { MemFree(memory); }

void FilterMachine::EnsureMemory() {
  if (memory != nullptr) return;
  memory = static_cast<uint8_t*>(MemAllocZeroed(kMemorySize + kMemorySpare));
  if (memory == nullptr) ReportOutOfMemory();
}

// Addresses past the memory are ignored, and the copy is cut at the memory's end. memmove allows
// data to overlap memory, and data already in place is left alone.
void FilterMachine::SetMemory(uint32_t address, const uint8_t* data, uint32_t length) {
  if (address >= kMemorySize || data == memory + address) return;
  uint32_t n = length < kMemorySize - address ? length : kMemorySize - address;
  memmove(memory + address, data, n);
}

// Returns the kind of the first table entry whose length and CRC both match the whole code, or 0
// when no entry matches.
int FilterMachine::FindStandardFilter(const uint8_t* code, uint32_t length) {
  uint32_t crc = ~Crc32Update(0xffffffffu, code, length);
  for (int i = 0; i < 7; i++) {
    if (kStandardPrograms[i].length == length && kStandardPrograms[i].crc == crc) {
      // The table is in recognition order; kinds are numbered by name.
      static constexpr uint8_t kKinds[7] = {kX86Calls,    kX86CallsJumps, kIa64Branches, kColourPredict,
                                            kAudioPredict, kDelta,         kUpperCaseEscape};
      return kKinds[i];
    }
  }
  return 0;
}

// Tag bit 15 set means a register given by bits 14..12, using 4 bits. A 00 tag means an immediate.
// Any other tag means memory, which is register-based from bits 12..10, or a register plus a
// ReadNumber displacement, or, with bits 13 and 12 both set, a displacement alone with kNoBase.
void FilterMachine::ParseOperand(FilterOperand* op, bool byteMode) {
  BitReader& r = codeReader;
  uint32_t data = r.Peek16();
  if (data & 0x8000) {
    op->kind = kOpRegister;
    op->reg = static_cast<uint8_t>((data >> 12) & 7);
    r.SkipBits(4);
  } else if ((data & 0xc000) == 0) {
    op->kind = kOpImmediate;
    if (byteMode) {
      op->value = (data >> 6) & 0xff;
      r.SkipBits(10);
    } else {
      r.SkipBits(2);
      op->value = ReadNumber(r);
    }
  } else {
    op->kind = kOpMemory;
    if ((data & 0x2000) == 0) {
      op->reg = static_cast<uint8_t>((data >> 10) & 7);
      r.SkipBits(6);
    } else {
      if ((data & 0x1000) == 0) {
        op->reg = static_cast<uint8_t>((data >> 9) & 7);
        r.SkipBits(7);
      } else {
        op->reg = kNoBase;
        r.SkipBits(4);
      }
      op->displacement = ReadNumber(r);
    }
  }
}

// The first code byte must equal the XOR of all the others. When it does not, the program gets
// nothing but the closing ret.
void FilterMachine::Prepare(const uint8_t* code, uint32_t length, FilterProgram* program) {
  // Only the first kMaxCodeSize bytes are parsed; longer code is cut there.
  uint32_t size = length < kMaxCodeSize ? length : kMaxCodeSize;
  codeReader.Load(code, static_cast<int32_t>(size));
  program->instructionCount = 0;
  uint8_t check = 0;
  for (uint32_t i = 1; i < length; i++) check ^= code[i];
  if (size > 0 && check == code[0]) {
    codeReader.SkipBits(8);
    int kind = recogniseStandard ? FindStandardFilter(code, length) : 0;
    if (kind != 0) {
      FilterInstruction standard;
      standard.opcode = kStandard;
      standard.op[0].kind = kOpImmediate;
      standard.op[0].value = static_cast<uint32_t>(kind);
      program->instructions.Push(standard);
      program->instructionCount++;
      // A recognised program needs nothing more parsed from its bytes, so size 0 ends the parse
      // here.
      size = 0;
    }
    if (size > 0 && (codeReader.ReadBits(1) != 0)) {
      uint32_t n = ReadNumber(codeReader) + 1;
      // The loop stops at the end of the code even when the count asks for more bytes.
      for (uint32_t i = 0; i < n && static_cast<uint32_t>(codeReader.bytePos) < size; i++) {
        program->staticData.Push(static_cast<uint8_t>(codeReader.ReadBits(8)));
      }
    }
    while (static_cast<uint32_t>(codeReader.bytePos) < size) {
      FilterInstruction in;
      uint32_t data = codeReader.Peek16();
      // A 1 in the top bit means a 6-bit opcode, whose values 32..63 map to opcodes 8..39.
      // Otherwise a 4-bit opcode gives 0..15.
      if (data & 0x8000) {
        in.opcode = static_cast<uint8_t>((data >> 10) - 24);
        codeReader.SkipBits(6);
      } else {
        in.opcode = static_cast<uint8_t>(data >> 12);
        codeReader.SkipBits(4);
      }
      uint8_t info = kOpcodeInfo[in.opcode];
      if (info & kByte) in.byteMode = codeReader.ReadBits(1) != 0;
      uint32_t operands = info & 3;
      for (uint32_t k = 0; k < operands; k++) ParseOperand(&in.op[k], in.byteMode);
      // Immediate targets are stored relative to the current index i. Values of 256 and above are
      // absolute after subtracting 256. Values 0..7 mean +0..+7, 8..15 mean -8..-1, 16..135 mean
      // +8..+127, and 136..255 mean -128..-9. Example with i = 100: n = 200 gives 36 and n = 300
      // gives 44.
      if ((info & kRel) && in.op[0].kind == kOpImmediate) {
        uint32_t n = in.op[0].value;
        uint32_t i = static_cast<uint32_t>(program->instructionCount);
        if (n >= 256) {
          n -= 256;
        } else if (n < 8) {
          n = i + n;
        } else if (n < 16) {
          n = i + n - 16;
        } else if (n < 136) {
          n = i + n - 8;
        } else {
          n = i + n - 264;
        }
        in.op[0].value = n;
      }
      program->instructions.Push(in);
      program->instructionCount++;
    }
  }
  // Every program ends with this ret. When the code runs off its end, or when a rejected program
  // is run, it meets an empty stack and finishes.
  FilterInstruction ret;
  program->instructions.Push(ret);
  program->instructionCount++;
}

void FilterMachine::Execute(FilterProgram* program) {
  memcpy(regs, program->initRegs, sizeof(program->initRegs));
  uint32_t global = program->globalData.count < int32_t(kGlobalSize) ? uint32_t(program->globalData.count)
                                                                     : kGlobalSize;
  if (global > 0) memcpy(memory + kGlobalAddress, program->globalData.items, global);
  uint32_t room = kGlobalSize - global;
  // Static data goes right after the global data and is cut to the room left in the kGlobalSize
  // area.
  uint32_t statics = uint32_t(program->staticData.count) < room ? uint32_t(program->staticData.count) : room;
  if (statics > 0) memcpy(memory + kGlobalAddress + global, program->staticData.items, statics);
  // regs[7] is the stack pointer. Starting it at kMemorySize is what makes a ret before any push
  // count as an empty stack.
  regs[7] = kMemorySize;
  flags = 0;
  FilterInstruction* code = program->Code();
  // Replacing the first instruction with ret makes every later run of this program end at once,
  // leaving memory as its input.
  if (code != nullptr && !Interpret(code, program->instructionCount)) {
    // A runaway program: this code now passes every block through.
    code[0].opcode = kRet;
  }
  uint32_t size = Load32(memory + kGlobalAddress + kGlobalOutputSize) & kMemoryMask;
  uint32_t address = Load32(memory + kGlobalAddress + kGlobalOutputAddress) & kMemoryMask;
  // Both values are already masked. An area that would reach the end of memory yields an empty
  // output instead.
  if (address + size >= kMemorySize) address = size = 0;
  program->outputData = memory + address;
  program->outputSize = size;
}

// Runs until a jump leaves the program or `ret` finds an empty stack
// (success), or the step budget runs out (failure).
bool FilterMachine::Interpret(FilterInstruction* code, int32_t count) {
  uint8_t* const mem = memory;
  const uint32_t end = static_cast<uint32_t>(count);
  int32_t budget = stepBudget;
  uint32_t ip = 0;
  uint32_t zero = 0;
  // A memory operand's address is wrapped by kMemoryMask. A 4-byte access near the top therefore
  // reaches up to three bytes past kMemorySize, which lands in the kMemorySpare bytes. An
  // immediate operand points at the instruction's own value field.
  auto locate = [&](FilterOperand& op) -> uint8_t* {
    switch (op.kind) {
      case kOpRegister:
        return reinterpret_cast<uint8_t*>(&regs[op.reg]);
      case kOpMemory:
        return mem + (((op.reg < 8 ? regs[op.reg] : zero) + op.displacement) & kMemoryMask);
      default:
        return reinterpret_cast<uint8_t*>(&op.value);
    }
  };
  for (;;) {
    // Reaching or passing the end of the code counts as success.
    if (ip >= end) return true;
    FilterInstruction& in = code[ip];
    uint8_t* pa = locate(in.op[0]);
    uint8_t* pb = locate(in.op[1]);
    const bool byteMode = in.byteMode;
    // Register and immediate storage is little-endian on every target.
    auto get = [byteMode](const uint8_t* p) -> uint32_t { return byteMode ? *p : Load32(p); };
    auto set = [byteMode](uint8_t* p, uint32_t v) {
      if (byteMode) {
        *p = static_cast<uint8_t>(v);
      } else {
        Store32(p, v);
      }
    };
    auto push = [&](uint32_t v) {
      regs[7] -= 4;
      Store32(mem + (regs[7] & kMemoryMask), v);
    };
    uint32_t next = ip + 1;
    bool jump = false;
    switch (in.opcode) {
      case kMov:
        set(pa, get(pb));
        break;
      case kCmp: {
        uint32_t a = get(pa);
        uint32_t r = a - get(pb);
        // The carry flag marks a borrow. Example: 1 - 2 gives 0xffffffff, which is greater than 1,
        // so carry and sign are both set.
        flags = r == 0 ? kFlagZero : (r > a ? kFlagCarry : 0) | (r & kFlagSign);
        break;
      }
      case kAdd: {
        uint32_t a = get(pa);
        uint32_t r = a + get(pb);
        flags = r == 0 ? kFlagZero : (r < a ? kFlagCarry : 0) | (r & kFlagSign);
        set(pa, r);
        break;
      }
      case kSub: {
        uint32_t a = get(pa);
        uint32_t r = a - get(pb);
        flags = r == 0 ? kFlagZero : (r > a ? kFlagCarry : 0) | (r & kFlagSign);
        set(pa, r);
        break;
      }
      case kJz:
        jump = (flags & kFlagZero) != 0;
        break;
      case kJnz:
        jump = (flags & kFlagZero) == 0;
        break;
      case kInc: {
        uint32_t r = get(pa) + 1;
        flags = ZeroOrSign(r);
        set(pa, r);
        break;
      }
      case kDec: {
        uint32_t r = get(pa) - 1;
        flags = ZeroOrSign(r);
        set(pa, r);
        break;
      }
      case kJmp:
        jump = true;
        break;
      case kXor: {
        uint32_t r = get(pa) ^ get(pb);
        flags = ZeroOrSign(r);
        set(pa, r);
        break;
      }
      case kAnd: {
        uint32_t r = get(pa) & get(pb);
        flags = ZeroOrSign(r);
        set(pa, r);
        break;
      }
      case kOr: {
        uint32_t r = get(pa) | get(pb);
        flags = ZeroOrSign(r);
        set(pa, r);
        break;
      }
      case kTest:
        flags = ZeroOrSign(get(pa) & get(pb));
        break;
      case kJs:
        jump = (flags & kFlagSign) != 0;
        break;
      case kJns:
        jump = (flags & kFlagSign) == 0;
        break;
      case kJb:
        jump = (flags & kFlagCarry) != 0;
        break;
      case kJbe:
        jump = (flags & (kFlagCarry | kFlagZero)) != 0;
        break;
      case kJa:
        jump = (flags & (kFlagCarry | kFlagZero)) == 0;
        break;
      case kJae:
        jump = (flags & kFlagCarry) == 0;
        break;
      case kPush:
        push(Load32(pa));
        break;
      case kPop:
        Store32(pa, Load32(mem + (regs[7] & kMemoryMask)));
        regs[7] += 4;
        break;
      case kCall:
        push(ip + 1);
        jump = true;
        break;
      case kRet:
        // A stack pointer at or above kMemorySize means nothing is left to return to, so the run
        // ends successfully.
        if (regs[7] >= kMemorySize) return true;
        next = Load32(mem + (regs[7] & kMemoryMask));
        if (next >= end) return true;
        if (--budget <= 0) return false;
        regs[7] += 4;
        ip = next;
        continue;
      case kNot:
        set(pa, ~get(pa));
        break;
      case kShl: {
        uint32_t a = get(pa);
        uint32_t b = get(pb);
        uint32_t r = a << (b & 31);
        // The carry flag receives the last bit shifted out, which is bit 31 of a shifted by b - 1.
        // Example: a = 0x80000001 with b = 1 sets carry.
        flags = ZeroOrSign(r) | (((a << ((b - 1) & 31)) & 0x80000000u) ? kFlagCarry : 0);
        set(pa, r);
        break;
      }
      case kShr: {
        uint32_t a = get(pa);
        uint32_t b = get(pb);
        uint32_t r = a >> (b & 31);
        flags = ZeroOrSign(r) | ((a >> ((b - 1) & 31)) & kFlagCarry);
        set(pa, r);
        break;
      }
      case kSar: {
        uint32_t a = get(pa);
        uint32_t b = get(pb);
        uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31));
        flags = ZeroOrSign(r) | ((a >> ((b - 1) & 31)) & kFlagCarry);
        set(pa, r);
        break;
      }
      case kNeg: {
        uint32_t r = 0u - get(pa);
        // Any non-zero result sets carry, matching 0 - a borrowing.
        flags = r == 0 ? kFlagZero : kFlagCarry | (r & kFlagSign);
        set(pa, r);
        break;
      }
      case kPusha: {
        uint32_t sp = regs[7];
        // regs[0] goes to sp - 4 and regs[7] to sp - 32, the lowest address.
        for (uint32_t i = 0; i < 8; i++) Store32(mem + ((sp - 4 - 4 * i) & kMemoryMask), regs[i]);
        regs[7] = sp - 32;
        break;
      }
      case kPopa: {
        uint32_t sp = regs[7];
        // Registers are read back in reverse order. At i = 0, regs[7] receives the stack pointer
        // saved by pusha, which restores it without a separate adjustment.
        for (uint32_t i = 0; i < 8; i++) regs[7 - i] = Load32(mem + ((sp + 4 * i) & kMemoryMask));
        break;
      }
      case kPushf:
        push(flags);
        break;
      case kPopf:
        flags = Load32(mem + (regs[7] & kMemoryMask));
        regs[7] += 4;
        break;
      case kMovzx:
        // Only one byte is read from the source, while four bytes are written to the destination.
        Store32(pa, *pb);
        break;
      case kMovsx:
        Store32(pa, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*pb))));
        break;
      case kXchg: {
        uint32_t a = get(pa);
        set(pa, get(pb));
        set(pb, a);
        break;
      }
      case kMul:
        set(pa, get(pa) * get(pb));
        break;
      case kDiv: {
        uint32_t b = get(pb);
        // Dividing by zero leaves both the destination and the flags unchanged.
        if (b != 0) set(pa, get(pa) / b);
        break;
      }
      case kAdc: {
        uint32_t a = get(pa);
        uint32_t c = flags & kFlagCarry;
        uint32_t r = a + get(pb) + c;
        // A carry-in that returns exactly a means the sum wrapped fully. Example: a = 5, b =
        // 0xffffffff, c = 1 gives r = 5, so carry is set.
        flags = r == 0 ? kFlagZero : ((r < a || (r == a && c)) ? kFlagCarry : 0) | (r & kFlagSign);
        set(pa, r);
        break;
      }
      case kSbb: {
        uint32_t a = get(pa);
        uint32_t c = flags & kFlagCarry;
        uint32_t r = a - get(pb) - c;
        flags = r == 0 ? kFlagZero : ((r > a || (r == a && c)) ? kFlagCarry : 0) | (r & kFlagSign);
        set(pa, r);
        break;
      }
      case kStandard:
        RunStandardFilter(static_cast<int>(Load32(pa)), mem, regs);
        break;
      default:  // kNop
        break;
    }
    // Only taken jumps and returns can revisit an instruction. The budget is therefore checked
    // only there, while straight-line steps just count down.
    if (jump) {
      next = Load32(pa);
      if (next >= end) return true;
      if (--budget <= 0) return false;
    } else {
      budget--;
    }
    ip = next;
  }
}
