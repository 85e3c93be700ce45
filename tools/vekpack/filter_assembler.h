#pragma once
// A small assembler for the filter machine's bytecode: instructions with
// register, immediate and memory operands, labels for jumps, optional
// static data, and the check byte in front. Header-only and independent of
// the decoder's parser (its own opcode table), so that the two check each
// other in the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace filter_asm {

enum Opcode : uint8_t {
  mov, cmp, add, sub, jz, jnz, inc, dec, jmp, xor_, and_, or_, test, js, jns, jb,
  jbe, ja, jae, push, pop, call, ret, not_, shl, shr, sar, neg, pusha, popa, pushf, popf,
  movzx, movsx, xchg, mul, div_, adc, sbb, nop,
};

// Operand count, whether a byte-mode bit follows the opcode, and whether an
// immediate is an instruction index (jumps and call).
struct OpcodeInfo {
  uint8_t operands;
  bool byteBit;
  bool jump;
};
inline OpcodeInfo Info(Opcode op) {
  switch (op) {
    case jz: case jnz: case jmp: case js: case jns: case jb: case jbe: case ja: case jae: case call:
      return {1, false, true};
    case inc: case dec: case not_: case neg:
      return {1, true, false};
    case push: case pop:
      return {1, false, false};
    case ret: case pusha: case popa: case pushf: case popf: case nop:
      return {0, false, false};
    case movzx: case movsx:
      return {2, false, false};
    default:
      return {2, true, false};
  }
}

enum class Kind { None, Reg, Imm, Imm16, Mem, MemDisp, Abs, Label, Exit };
struct Operand {
  Kind kind = Kind::None;
  uint32_t value = 0;  // register, immediate, label id
  uint32_t disp = 0;
};
inline Operand R(int r) { return {Kind::Reg, uint32_t(r), 0}; }
inline Operand Imm(uint32_t v) { return {Kind::Imm, v, 0}; }
// An immediate always in the 16-bit number form (18 bits).
inline Operand Imm16(uint32_t v) { return {Kind::Imm16, v, 0}; }
// [Rr] or, with a displacement, [Rr + d].
inline Operand Mem(int r) { return {Kind::Mem, uint32_t(r), 0}; }
inline Operand Mem(int r, uint32_t d) { return {Kind::MemDisp, uint32_t(r), d}; }
inline Operand Abs(uint32_t address) { return {Kind::Abs, 0, address}; }
// A jump target past the last instruction: taking it ends the run.
inline Operand Exit() { return {Kind::Exit, 0, 0}; }

class BitSink {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) Bit((value >> i) & 1);
  }
  void Bit(uint32_t bit) {
    if (size % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= uint8_t(0x80 >> (size % 8));
    size++;
  }
  // The number coding of the machine, in its shortest form.
  void Number(uint32_t v) {
    if (v < 16) {
      Bits(0, 2);
      Bits(v, 4);
    } else if (v < 256) {
      Bits(1, 2);
      Bits(v, 8);
    } else if (v >= 0xffffff00u) {
      Bits(1, 2);
      Bits(0, 4);
      Bits(v & 0xff, 8);
    } else if (v < 0x10000) {
      Bits(2, 2);
      Bits(v, 16);
    } else {
      Bits(3, 2);
      Bits(v, 32);
    }
  }
  std::vector<uint8_t> bytes;
  size_t size = 0;
};

class Assembler {
 public:
  int NewLabel() {
    labels.push_back(-1);
    return int(labels.size() - 1);
  }
  void Bind(int label) { labels[size_t(label)] = int(code.size()); }
  Operand L(int label) const { return {Kind::Label, uint32_t(label), 0}; }
  int Here() const { return int(code.size()); }

  void Op(Opcode op, Operand a = {}, Operand b = {}) { code.push_back({op, false, a, b}); }
  // Byte-mode form of an instruction that has one.
  void OpB(Opcode op, Operand a = {}, Operand b = {}) { code.push_back({op, true, a, b}); }

  // Bytecode with its check byte; static data when given.
  std::vector<uint8_t> Assemble(const std::vector<uint8_t>* staticData = nullptr) const {
    BitSink out = Bits(staticData);
    return Finish(out);
  }
  // Everything after the check byte, for callers that append bits.
  BitSink Bits(const std::vector<uint8_t>* staticData = nullptr) const {
    BitSink out;
    out.Bits(0, 8);  // check byte, set by Finish
    if (staticData != nullptr && !staticData->empty()) {
      out.Bit(1);
      out.Number(uint32_t(staticData->size() - 1));
      for (uint8_t b : *staticData) out.Bits(b, 8);
    } else {
      out.Bit(0);
    }
    for (size_t i = 0; i < code.size(); i++) Encode(out, code[i], int(i));
    return out;
  }
  // Bits of each instruction, for keeping programs small.
  std::vector<size_t> InstructionSizes() const {
    std::vector<size_t> sizes;
    BitSink out;
    for (size_t i = 0; i < code.size(); i++) {
      size_t before = out.size;
      Encode(out, code[i], int(i));
      sizes.push_back(out.size - before);
    }
    return sizes;
  }
  static std::vector<uint8_t> Finish(const BitSink& bits) {
    std::vector<uint8_t> bytes = bits.bytes;
    uint8_t check = 0;
    for (size_t i = 1; i < bytes.size(); i++) check ^= bytes[i];
    bytes[0] = check;
    return bytes;
  }

 private:
  struct Instr {
    Opcode op;
    bool byteMode;
    Operand a, b;
  };

  static void Fail(const char* what) {
    fprintf(stderr, "filter assembler: %s\n", what);
    abort();
  }

  // The immediate that makes instruction i jump to target.
  static uint32_t JumpNumber(int i, int target) {
    int delta = target - i;
    if (delta >= 0 && delta <= 7) return uint32_t(delta);
    if (delta >= -8 && delta < 0) return uint32_t(delta + 16);
    if (delta >= 8 && delta <= 127) return uint32_t(delta + 8);
    if (delta >= -128 && delta < -8) return uint32_t(delta + 264);
    return uint32_t(target) + 256;
  }

  void Encode(BitSink& out, const Instr& in, int index) const {
    if (in.op < 8) {
      out.Bits(in.op, 4);
    } else {
      out.Bits(in.op + 24u, 6);
    }
    OpcodeInfo info = Info(in.op);
    if (info.byteBit) {
      out.Bit(in.byteMode ? 1 : 0);
    } else if (in.byteMode) {
      Fail("no byte mode for this opcode");
    }
    const Operand* ops[2] = {&in.a, &in.b};
    for (int k = 0; k < info.operands; k++) {
      Operand o = *ops[k];
      if (o.kind == Kind::Label || o.kind == Kind::Exit) {
        if (!info.jump) Fail("label outside a jump");
        uint32_t n;
        if (o.kind == Kind::Exit) {
          // A backward jump of 128 from near the start lands before it.
          n = index < 128 ? 136 : 0xffffffffu;
        } else {
          int target = labels[o.value];
          if (target < 0) Fail("unbound label");
          n = JumpNumber(index, target);
        }
        o = Imm(n);
      }
      switch (o.kind) {
        case Kind::Reg:
          out.Bit(1);
          out.Bits(o.value, 3);
          break;
        case Kind::Imm:
          out.Bits(0, 2);
          if (in.byteMode) {
            out.Bits(o.value & 0xff, 8);
          } else {
            out.Number(o.value);
          }
          break;
        case Kind::Imm16:
          out.Bits(0, 2);
          out.Bits(2, 2);
          out.Bits(o.value, 16);
          break;
        case Kind::Mem:
          out.Bits(2, 3);
          out.Bits(o.value, 3);
          break;
        case Kind::MemDisp:
          out.Bits(6, 4);
          out.Bits(o.value, 3);
          out.Number(o.disp);
          break;
        case Kind::Abs:
          out.Bits(7, 4);
          out.Number(o.disp);
          break;
        default:
          Fail("missing operand");
      }
    }
  }

  std::vector<Instr> code;
  std::vector<int> labels;
};

}  // namespace filter_asm
