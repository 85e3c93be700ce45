#include "vekpack/standard_programs.h"

#include <cstring>

#include "decode/standard_filters.h"
#include "platform/crc32.h"

using namespace filter_asm;

namespace {

// Length and CRC-32 by which the decoder knows each kind.
struct Target {
  uint32_t length;
  uint32_t crc;
};
constexpr Target kTargets[8] = {{0, 0},          {53, 0xad576887},  {57, 0x3cd7e57e}, {120, 0x3769893f},
                                {149, 0x1c2c5dc8}, {216, 0xbc85e701}, {29, 0x0e06077d},  {40, 0x46b9c560}};

// The programs rely on the registers the decoder sets up for a record:
// R3 = address of the global area, R4 = block length, R6 = file position,
// R1 and R2 zero unless the record sets them, and the global area's first
// word holding the initial R0.
constexpr uint32_t kOutputSize = 0x1c;
constexpr uint32_t kOutputAddress = 0x20;

void Absolute(Assembler& a, int r) {
  int done = a.NewLabel();
  a.Op(test, R(r), R(r));
  a.Op(jns, a.L(done));
  a.Op(neg, R(r));
  a.Bind(done);
}

// Kinds 1 and 2: E8 (and E9) followed by a 32-bit address, made relative
// to absolute; in place.
void X86Program(Assembler& a, bool jumps) {
  int loop = a.NewLabel(), notSmall = a.NewLabel(), next = a.NewLabel();
  a.Op(xor_, R(0), R(0));  // position
  a.Op(cmp, R(4), R(3));   // blocks reaching the global area stay as they are
  a.Op(jae, Exit());
  a.Op(sub, R(4), Imm(4));  // the last four bytes are never an opcode
  a.Op(jbe, Exit());
  a.Bind(loop);
  a.Op(cmp, R(0), R(4));
  a.Op(jae, Exit());
  a.Op(movzx, R(1), Mem(0));
  a.Op(inc, R(0));
  if (jumps) a.Op(and_, R(1), Imm(0xfe));
  a.Op(cmp, R(1), Imm(0xe8));
  a.Op(jnz, a.L(loop));
  a.Op(mov, R(1), Mem(0));
  a.Op(mov, R(2), R(6));
  a.Op(add, R(2), R(0));  // file position of the address
  a.Op(sar, R(1), Imm(24));
  a.Op(jnz, a.L(notSmall));
  a.Op(sub, Mem(0), R(2));  // 0 <= address < 2^24
  a.Op(jmp, a.L(next));
  a.Bind(notSmall);
  a.Op(jns, a.L(next));
  a.Op(add, R(2), Mem(0));
  a.Op(js, a.L(next));
  a.OpB(inc, Mem(0, 3));  // negative, but not below the start: + 2^24
  a.Bind(next);
  a.Op(add, R(0), Imm(4));
  a.Op(jmp, a.L(loop));
}

// Kind 3: branch targets in Itanium bundles; in place.
void Ia64Program(Assembler& a) {
  // Branch-slot masks of templates 16..31, one 4-bit entry per pair.
  const uint8_t masks[8] = {4, 6, 0, 7, 4, 0, 4, 0};
  uint32_t table = 0;
  for (int i = 0; i < 8; i++) table |= uint32_t(masks[i]) << (4 * i);
  int bundle = a.NewLabel(), next = a.NewLabel(), slot = a.NewLabel(), nextSlot = a.NewLabel();
  a.Op(cmp, R(4), R(3));
  a.Op(jae, Exit());
  a.Op(sub, R(4), Imm(21));
  a.Op(jbe, Exit());
  a.Op(push, R(4));         // [R7]: end of the bundle scan
  a.Op(shr, R(6), Imm(4));  // bundle number
  a.Op(sub, R(0), R(0));    // bundle address
  a.Bind(bundle);
  a.Op(movzx, R(1), Mem(0));
  a.Op(test, R(1), Imm(16));
  a.Op(jz, a.L(next));
  a.Op(and_, R(1), Imm(14));
  a.Op(add, R(1), R(1));
  a.Op(mov, R(2), Imm(table));
  a.Op(shr, R(2), R(1));
  a.Op(and_, R(2), Imm(7));   // slots that may branch
  a.Op(mov, R(5), Imm(18));   // bit of the slot's target field
  a.Bind(slot);
  a.Op(shr, R(2), Imm(1));
  a.Op(jae, a.L(nextSlot));
  a.Op(mov, R(3), R(5));
  a.Op(shr, R(3), Imm(3));
  a.Op(add, R(3), R(0));
  a.Op(mov, R(1), R(5));
  a.Op(and_, R(1), Imm(7));
  // The opcode field lies 24 bits (3 bytes) after the target field.
  a.Op(mov, R(4), Mem(3, 3));
  a.Op(shr, R(4), R(1));
  a.Op(and_, R(4), Imm(15));
  a.Op(cmp, R(4), Imm(5));
  a.Op(jnz, a.L(nextSlot));
  // Target field minus bundle number, changing only the field's bits.
  a.Op(mov, R(4), Mem(3));
  a.Op(shr, R(4), R(1));
  a.Op(push, R(4));
  a.Op(sub, R(4), R(6));
  a.Op(xor_, R(4), Mem(7));
  a.Op(pop, Mem(7));
  a.Op(and_, R(4), Imm(0xfffff));
  a.Op(shl, R(4), R(1));
  a.Op(xor_, Mem(3), R(4));
  a.Bind(nextSlot);
  a.Op(add, R(5), Imm(41));
  a.Op(cmp, R(5), Imm(18 + 3 * 41));
  a.Op(jb, a.L(slot));
  a.Bind(next);
  a.Op(inc, R(6));
  a.Op(add, R(0), Imm(16));
  a.Op(cmp, R(0), Mem(7));
  a.Op(jb, a.L(bundle));
  a.Op(jmp, Exit());
}

// Kind 4: colour prediction of 3-byte pixels; output after the block.
// Stack frame: [R7] colour, +4 row width, +8 N, +12 2N.
void ColourProgram(Assembler& a) {
  int chan = a.NewLabel(), inner = a.NewLabel(), noUp = a.NewLabel(), notA = a.NewLabel(),
      left = a.NewLabel(), chosen = a.NewLabel(), pass2 = a.NewLabel();
  a.Op(mov, Mem(3, kOutputAddress), R(4));
  a.Op(cmp, R(4), Imm(0x1e000));
  a.Op(jae, Exit());
  a.Op(mov, R(5), R(4));
  a.Op(add, R(5), R(4));
  a.Op(push, R(5));
  a.Op(push, R(4));
  a.Op(push, R(0));
  a.Op(push, Imm(0));
  a.Op(sub, R(6), R(6));  // source
  a.Bind(chan);
  a.Op(mov, R(5), Mem(7, 8));
  a.Op(add, R(5), Mem(7));  // destination of the colour's first byte
  a.Op(sub, R(2), R(2));    // previous byte of the colour
  a.Bind(inner);
  a.Op(mov, R(3), R(5));
  a.Op(sub, R(3), Mem(7, 4));  // same colour one row up, one pixel left
  a.Op(mov, R(1), R(3));
  a.Op(sub, R(1), Mem(7, 8));
  a.Op(js, a.L(noUp));  // first row
  a.Op(movzx, R(4), Mem(3));
  a.Op(movzx, R(3), Mem(3, 3));
  // pc = |prev + up - 2 upLeft|, pa = |up - upLeft|, pb = |prev - upLeft|
  a.Op(mov, R(1), R(2));
  a.Op(add, R(1), R(3));
  a.Op(sub, R(1), R(4));
  a.Op(sub, R(1), R(4));
  Absolute(a, 1);
  a.Op(push, R(1));
  a.Op(mov, R(1), R(3));
  a.Op(sub, R(1), R(4));
  Absolute(a, 1);
  a.Op(mov, R(0), R(2));
  a.Op(sub, R(0), R(4));
  Absolute(a, 0);
  a.Op(cmp, R(1), R(0));
  a.Op(ja, a.L(notA));
  a.Op(cmp, R(1), Mem(7));
  a.Op(jbe, a.L(chosen));
  a.Op(mov, R(2), R(4));
  a.Op(jmp, a.L(chosen));
  a.Bind(notA);
  a.Op(cmp, R(0), Mem(7));
  a.Op(ja, a.L(left));
  a.Op(mov, R(2), R(3));
  a.Op(jmp, a.L(chosen));
  a.Bind(left);
  a.Op(mov, R(2), R(4));
  a.Bind(chosen);
  a.Op(pop, R(1));
  a.Bind(noUp);
  a.OpB(sub, R(2), Mem(6));
  a.Op(inc, R(6));
  a.OpB(mov, Mem(5), R(2));
  a.Op(add, R(5), Imm(3));
  a.Op(cmp, R(5), Mem(7, 12));
  a.Op(jb, a.L(inner));
  a.Op(inc, Mem(7));
  a.Op(cmp, Mem(7), Imm(3));
  a.Op(jb, a.L(chan));
  // Add the middle byte of every pixel to the other two, from R1 on.
  a.Op(mov, R(5), Mem(7, 8));
  a.Op(add, R(5), Abs(0x3c004));  // initial R1
  a.Op(mov, R(6), Mem(7, 12));
  a.Op(sub, R(6), Imm(2));
  a.Bind(pass2);
  a.Op(cmp, R(5), R(6));
  a.Op(jae, Exit());
  a.OpB(mov, R(1), Mem(5, 1));
  a.OpB(add, Mem(5), R(1));
  a.OpB(add, Mem(5, 2), R(1));
  a.Op(add, R(5), Imm(3));
  a.Op(jmp, a.L(pass2));
}

// Kind 5: adaptive audio prediction; output after the block.
// The state of a channel fills the top 76 bytes of memory, so that a
// pointer counting up to zero walks it: at R7 the byte count, prevByte
// and prevDelta; then four records k = 0..3 of 16 bytes, at -64 + 16k:
// the error sums E(2k-1) and E(2k), the delta Dk and the coefficient Kk
// (D0 stays 0, so K0 is inert and E(-1) mirrors E0). The global area
// holds the channel count (its first word, the initial R0), 2N at 0x30,
// the next channel's first output address at 0x34 and the channels left
// at 0x38.
void AudioProgram(Assembler& a) {
  int chan = a.NewLabel(), zero = a.NewLabel(), byte = a.NewLabel(), pred = a.NewLabel(), errs = a.NewLabel(),
      best = a.NewLabel(), second = a.NewLabel(), cleared = a.NewLabel(), skip = a.NewLabel();
  const uint32_t records = uint32_t(-64);
  a.Op(mov, Mem(3, kOutputAddress), R(4));
  a.Op(mov, Mem(3, 0x30), R(4));
  a.Op(add, Mem(3, 0x30), R(4));
  a.Op(mov, Mem(3, 0x34), R(4));
  a.Op(mov, Mem(3, 0x38), R(0));
  a.Op(sub, R(7), Imm(76));
  a.Op(sub, R(1), R(1));  // source
  a.Bind(chan);
  a.Op(mov, R(5), Mem(3, 0x34));  // destination
  a.Op(inc, Mem(3, 0x34));
  a.Op(mov, R(4), Imm(uint32_t(-76)));
  a.Bind(zero);
  a.Op(mov, Mem(4), Imm(0));
  a.Op(add, R(4), Imm(4));
  a.Op(jnz, a.L(zero));
  a.Bind(byte);
  // D3 = D2; D2 = prevDelta - D1; D1 = prevDelta
  a.Op(mov, Mem(7, 12 + 56), Mem(7, 12 + 40));
  a.Op(mov, R(2), Mem(7, 8));
  a.Op(mov, R(6), R(2));
  a.Op(sub, R(6), Mem(7, 12 + 24));
  a.Op(mov, Mem(7, 12 + 40), R(6));
  a.Op(mov, Mem(7, 12 + 24), R(2));
  // predicted = prevByte + (sum Kk Dk) / 8, low byte
  a.Op(sub, R(2), R(2));
  a.Op(mov, R(4), Imm(records));
  a.Bind(pred);
  a.Op(mov, R(6), Mem(4, 12));
  a.Op(mul, R(6), Mem(4, 8));
  a.Op(add, R(2), R(6));
  a.Op(add, R(4), Imm(16));
  a.Op(jnz, a.L(pred));
  a.Op(sar, R(2), Imm(3));
  a.OpB(add, R(2), Mem(7, 4));
  a.Op(movzx, R(0), Mem(1));
  a.Op(inc, R(1));
  a.OpB(sub, R(2), R(0));
  a.OpB(mov, Mem(5), R(2));
  a.Op(add, R(5), Mem(3));
  a.Op(mov, R(6), R(2));
  a.Op(sub, R(6), Mem(7, 4));
  a.Op(movsx, R(6), R(6));
  a.Op(mov, Mem(7, 8), R(6));
  a.OpB(mov, Mem(7, 4), R(2));
  a.Op(movsx, R(0), R(0));
  a.Op(shl, R(0), Imm(3));  // D
  // E(2k-1) += |D - Dk|, E(2k) += |D + Dk|
  a.Op(mov, R(4), Imm(records));
  a.Bind(errs);
  a.Op(mov, R(6), R(0));
  a.Op(sub, R(6), Mem(4, 8));
  Absolute(a, 6);
  a.Op(add, Mem(4), R(6));
  a.Op(mov, R(6), R(0));
  a.Op(add, R(6), Mem(4, 8));
  Absolute(a, 6);
  a.Op(add, Mem(4, 4), R(6));
  a.Op(add, R(4), Imm(16));
  a.Op(jnz, a.L(errs));
  // Every 32 bytes the first smallest sum moves its coefficient (odd
  // index down, even up, within -17..16) and the sums restart. E(-1) comes
  // first and mirrors E0: taking it moves only K0.
  a.Op(test, Mem(7), Imm(31));
  a.Op(jnz, a.L(skip));
  a.Op(mov, R(6), Imm(uint32_t(-1)));
  a.Op(mov, R(4), Imm(records));
  a.Bind(best);
  a.Op(cmp, Mem(4), R(6));
  a.Op(jae, a.L(second));
  a.Op(mov, R(6), Mem(4));
  a.Op(mov, R(2), R(4));
  a.Op(sub, R(0), R(0));
  a.Bind(second);
  a.Op(cmp, Mem(4, 4), R(6));
  a.Op(jae, a.L(cleared));
  a.Op(mov, R(6), Mem(4, 4));
  a.Op(mov, R(2), R(4));
  a.Op(mov, R(0), Imm(2));
  a.Bind(cleared);
  a.Op(mov, Mem(4), Imm(0));
  a.Op(mov, Mem(4, 4), Imm(0));
  a.Op(add, R(4), Imm(16));
  a.Op(jnz, a.L(best));
  a.Op(add, R(0), Mem(2, 12));
  a.Op(dec, R(0));
  a.Op(mov, R(6), R(0));
  a.Op(add, R(6), Imm(17));
  a.Op(cmp, R(6), Imm(34));
  a.Op(jae, a.L(skip));
  a.Op(mov, Mem(2, 12), R(0));
  a.Bind(skip);
  a.Op(inc, Mem(7));
  a.Op(cmp, R(5), Mem(3, 0x30));
  a.Op(jb, a.L(byte));
  a.Op(dec, Mem(3, 0x38));
  a.Op(jnz, a.L(chan));
  a.Op(jmp, Exit());
}

// Kind 6: delta of interleaved channels; output after the block. Tight:
// the decoder knows this program by a length of 29 bytes. Variants choose
// registers and instruction order; the last instruction, a jump taken
// when the channel count runs out, carries free bits in its target.
bool DeltaProgram(Assembler& a, int variant, int* freeTop) {
  static const int kPool[5] = {1, 2, 5, 6, 7};
  int v = variant;
  auto digit = [&v](int n) {
    int d = v % n;
    v /= n;
    return d;
  };
  int src = 1 + digit(2);  // R1 or R2: zero at the start
  int rest[4], n = 0;
  for (int r : kPool) {
    if (r != src) rest[n++] = r;
  }
  int pick[3];
  int avail[4] = {rest[0], rest[1], rest[2], rest[3]};
  int left = 4;
  for (int k = 0; k < 3; k++) {
    int d = digit(left);
    pick[k] = avail[d];
    for (int j = d; j + 1 < left; j++) avail[j] = avail[j + 1];
    left--;
  }
  int prev = pick[0], dst = pick[1], start = pick[2];
  bool byteClear = digit(2) != 0;
  bool flipCompare = digit(2) != 0;
  int innerOrder = digit(3);
  int outerOrder = digit(5);
  bool initOrder = digit(2) != 0;
  *freeTop = 9 + digit(7);
  if (v != 0) return false;

  int outer = a.NewLabel(), inner = a.NewLabel();
  if (initOrder) a.Op(mov, R(start), R(4));
  a.Op(mov, Mem(3, kOutputAddress), R(4));
  if (!initOrder) a.Op(mov, R(start), R(4));
  a.Op(add, R(4), R(4));  // end of the output
  a.Bind(outer);
  auto clearPrev = [&] {
    if (byteClear) {
      a.OpB(sub, R(prev), R(prev));
    } else {
      a.Op(sub, R(prev), R(prev));
    }
  };
  switch (outerOrder) {
    case 0: a.Op(mov, R(dst), R(start)); clearPrev(); break;
    case 1: clearPrev(); a.Op(mov, R(dst), R(start)); break;
    case 2: a.Op(mov, R(dst), R(start)); a.Op(inc, R(start)); clearPrev(); break;
    case 3: a.Op(mov, R(dst), R(start)); clearPrev(); a.Op(inc, R(start)); break;
    default: clearPrev(); a.Op(mov, R(dst), R(start)); a.Op(inc, R(start)); break;
  }
  a.Bind(inner);
  a.OpB(sub, R(prev), Mem(src));
  switch (innerOrder) {
    case 0: a.OpB(mov, Mem(dst), R(prev)); a.Op(inc, R(src)); a.Op(add, R(dst), R(0)); break;
    case 1: a.Op(inc, R(src)); a.OpB(mov, Mem(dst), R(prev)); a.Op(add, R(dst), R(0)); break;
    default: a.OpB(mov, Mem(dst), R(prev)); a.Op(add, R(dst), R(0)); a.Op(inc, R(src)); break;
  }
  if (flipCompare) {
    a.Op(cmp, R(4), R(dst));
    a.Op(ja, a.L(inner));
  } else {
    a.Op(cmp, R(dst), R(4));
    a.Op(jb, a.L(inner));
  }
  if (outerOrder < 2) a.Op(inc, R(start));
  a.Op(dec, Mem(3));  // channels left: the global area starts with R0
  a.Op(jnz, a.L(outer));
  a.Op(jz, Imm16(1u << *freeTop));
  return true;
}

// Kind 7: "2 x" escapes back to capitals; output after the block.
void UpperCaseProgram(Assembler& a) {
  int loop = a.NewLabel(), store = a.NewLabel();
  a.Op(mov, R(2), R(4));
  a.Bind(loop);
  a.Op(movzx, R(0), Mem(1));
  a.Op(inc, R(1));
  a.Op(cmp, R(0), Imm(2));
  a.Op(jnz, a.L(store));
  a.Op(movzx, R(0), Mem(1));
  a.Op(inc, R(1));
  a.Op(cmp, R(0), Imm(2));
  a.Op(jz, a.L(store));
  a.OpB(sub, R(0), Imm(32));
  a.Bind(store);
  a.OpB(mov, Mem(2), R(0));
  a.Op(inc, R(2));
  a.Op(cmp, R(1), R(4));
  a.Op(jb, a.L(loop));
  a.Op(sub, R(2), R(4));
  a.Op(mov, Mem(3, kOutputSize), R(2));
  a.Op(mov, Mem(3, kOutputAddress), R(4));
  a.Op(ret);
}

}  // namespace

bool StandardFilterProgram(int kind, int variant, BitSink* bits, std::vector<size_t>* freeBits) {
  Assembler a;
  freeBits->clear();
  switch (kind) {
    case kX86Calls:
    case kX86CallsJumps:
      if (variant != 0) return false;
      X86Program(a, kind == kX86CallsJumps);
      break;
    case kIa64Branches:
      if (variant != 0) return false;
      Ia64Program(a);
      break;
    case kColourPredict:
      if (variant != 0) return false;
      ColourProgram(a);
      break;
    case kAudioPredict:
      if (variant != 0) return false;
      AudioProgram(a);
      break;
    case kDelta: {
      int top = 0;
      if (!DeltaProgram(a, variant, &top)) return false;
      *bits = a.Bits();
      // The final jump's 16-bit target, except its set bit.
      for (int k = 0; k < 16; k++) {
        if (15 - k != top) freeBits->push_back(bits->size - 16 + size_t(k));
      }
      return true;
    }
    case kUpperCaseEscape:
      if (variant != 0) return false;
      UpperCaseProgram(a);
      break;
    default:
      return false;
  }
  *bits = a.Bits();
  return true;
}

bool CompleteFilterCode(BitSink bits, std::vector<size_t> freeBits, uint32_t length, uint32_t crc,
                        std::vector<uint8_t>* code) {
  const size_t total = size_t(length) * 8;
  if (bits.size > total) return false;
  // Bits after the program are never reached: free, as is the check
  // byte. Some 64 of them are plenty; the others stay zero.
  for (size_t i = bits.size > total - 64 ? bits.size : total - 64; i < total; i++) freeBits.push_back(i);
  while (bits.size < total) bits.Bit(0);
  for (size_t i = 0; i < 8; i++) freeBits.push_back(i);
  std::vector<uint8_t> base = bits.bytes;
  for (size_t i : freeBits) base[i / 8] &= uint8_t(~(0x80 >> (i % 8)));

  // Each free bit flips a fixed set of CRC bits (the CRC is affine in the
  // message) and one bit of the XOR of all bytes, which must end up 0.
  auto effect = [&](size_t bit) {
    std::vector<uint8_t> e(length, 0);
    e[bit / 8] = uint8_t(0x80 >> (bit % 8));
    uint64_t crcPart = Crc32Update(0, e.data(), e.size());
    return crcPart | uint64_t(0x80 >> (bit % 8)) << 32;
  };
  uint8_t xorAll = 0;
  for (uint8_t b : base) xorAll ^= b;
  uint64_t want = uint64_t(crc ^ ~Crc32Update(0xffffffffu, base.data(), base.size())) | uint64_t(xorAll) << 32;

  // Gaussian elimination over GF(2): a basis of effects, each with the set
  // of free bits that produces it.
  const size_t n = freeBits.size();
  std::vector<uint64_t> basis;
  std::vector<std::vector<bool>> combos;
  for (size_t j = 0; j < n; j++) {
    uint64_t v = effect(freeBits[j]);
    std::vector<bool> combo(n, false);
    combo[j] = true;
    for (size_t b = 0; b < basis.size(); b++) {
      if ((v ^ basis[b]) < v) {
        v ^= basis[b];
        for (size_t k = 0; k < n; k++) combo[k] = combo[k] ^ combos[b][k];
      }
    }
    if (v == 0) continue;
    // Keep the basis sorted by leading bit, highest first.
    size_t pos = 0;
    while (pos < basis.size() && basis[pos] > v) pos++;
    basis.insert(basis.begin() + long(pos), v);
    combos.insert(combos.begin() + long(pos), combo);
  }
  std::vector<bool> chosen(n, false);
  for (size_t b = 0; b < basis.size(); b++) {
    if ((want ^ basis[b]) < want) {
      want ^= basis[b];
      for (size_t k = 0; k < n; k++) chosen[k] = chosen[k] ^ combos[b][k];
    }
  }
  if (want != 0) return false;
  for (size_t k = 0; k < n; k++) {
    if (chosen[k]) base[freeBits[k] / 8] ^= uint8_t(0x80 >> (freeBits[k] % 8));
  }
  *code = base;
  return true;
}

const std::vector<uint8_t>& StandardFilterCode(int kind) {
  static std::vector<uint8_t> codes[8];
  static bool tried[8];
  if (kind < 1 || kind > 7) return codes[0];
  if (!tried[kind]) {
    tried[kind] = true;
    BitSink bits;
    std::vector<size_t> freeBits;
    for (int variant = 0; StandardFilterProgram(kind, variant, &bits, &freeBits); variant++) {
      if (CompleteFilterCode(bits, freeBits, kTargets[kind].length, kTargets[kind].crc, &codes[kind])) break;
    }
  }
  return codes[kind];
}
