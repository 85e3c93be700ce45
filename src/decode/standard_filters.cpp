/*
 * Native versions of the standard filters, chosen by RunStandardFilter from the kind. X86 and Ia64
 * rewrite branch operands in place in the block at address 0. Delta, ColourPredict, AudioPredict
 * and UpperCaseEscape read the block at 0 and write their result right after it, at address n. For
 * those, the dispatcher stores address n (and, for UpperCaseEscape, the output length) in the
 * global area.
 */
#include "decode/standard_filters.h"

#include "decode/filter_machine.h"

using namespace vm;

namespace {

// In-place filters leave blocks this long alone; filters that write their
// output after the input need room for both below the global area.
constexpr uint32_t kInPlaceLimit = kGlobalAddress;
constexpr uint32_t kCopyLimit = kGlobalAddress / 2;

void X86(uint8_t* mem, uint32_t n, uint32_t position, bool jumps) {
  // At n of 4 or less there is no room for an opcode plus a 4-byte operand; the bound n - 4 makes
  // the last operand read end at byte n - 1.
  if (n >= kInPlaceLimit || n <= 4) return;
  const uint32_t last = n - 4;
  for (uint32_t p = 0; p < last;) {
    uint8_t b = mem[p++];
    if (b != 0xe8 && !(jumps && b == 0xe9)) continue;
    // p already points past the opcode, so offset is the operand's file position; e.g. position
    // 0x1000 and opcode at 9 give 0x100A, and operand 0x2000 becomes 0xFF6.
    int32_t offset = static_cast<int32_t>(p + position);
    int32_t a = static_cast<int32_t>(Load32(mem + p));
    // A negative operand that offset lifts to zero or above gets 0x1000000 added (-5 becomes
    // 0xFFFFFB); an operand in [0, 0x1000000) loses offset; anything else stays.
    if (a < 0) {
      if (static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(offset)) >= 0) {
        Store32(mem + p, static_cast<uint32_t>(a) + 0x1000000u);
      }
    } else if (a < 0x1000000) {
      Store32(mem + p, static_cast<uint32_t>(a) - static_cast<uint32_t>(offset));
    }
    // The operand is skipped even when unchanged, so its bytes are never read as opcodes.
    p += 4;
  }
}

// A bit field of an Itanium bundle: the little-endian word at bit / 8,
// shifted by bit % 8.
uint32_t GetField(const uint8_t* bundle, uint32_t bit, uint32_t width) {
  return (Load32(bundle + bit / 8) >> (bit & 7)) & ((1u << width) - 1);
}
void SetField(uint8_t* bundle, uint32_t bit, uint32_t width, uint32_t value) {
  uint8_t* p = bundle + bit / 8;
  uint32_t shift = bit & 7;
  uint32_t mask = ((1u << width) - 1) << shift;
  Store32(p, (Load32(p) & ~mask) | ((value << shift) & mask));
}

void Ia64(uint8_t* mem, uint32_t n, uint32_t position) {
  if (n >= kInPlaceLimit || n <= 21) return;
  // Which of the three slots may hold a branch, per template 16..31, as
  // a bit set (two bits per template: 0x4 0x4 0x6 0x6 0x0 0x0 0x7 0x7 ...).
  static constexpr uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint32_t bundleNumber = position >> 4;
  // Bundles are 16 bytes, counted from position; the bound keeps every field access, which reaches
  // at most byte p + 18, below n.
  for (uint32_t p = 0; p < n - 21; p += 16, bundleNumber++) {
    uint32_t t = mem[p] & 0x1f;
    if (t < 16) continue;
    uint32_t mask = kSlotMasks[t - 16];
    for (uint32_t s = 0; s < 3; s++) {
      if (!(mask & (1u << s))) continue;
      // Slot s starts at bit 41 * s + 5; only when its 4 bits at offset 37 equal 5 is the 20-bit
      // field at offset 13 reduced by the bundle number, modulo 2^20.
      uint32_t q = 41 * s + 5;
      if (GetField(mem + p, q + 37, 4) != 5) continue;
      uint32_t target = GetField(mem + p, q + 13, 20);
      SetField(mem + p, q + 13, 20, (target - bundleNumber) & 0xfffff);
    }
  }
}

void Delta(uint8_t* mem, uint32_t n, uint32_t channels) {
  if (n >= kCopyLimit) return;
  const uint8_t* src = mem;
  uint8_t* dest = mem + n;
  // Channels at or past n get no bytes.
  uint32_t used = channels < n ? channels : n;
  // Input is planar, each channel a running difference; e.g. n = 6 and channels = 2 put input 0..2
  // at output 0, 2, 4 and input 3..5 at 1, 3, 5.
  for (uint32_t c = 0; c < used; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < n; i += channels) {
      prev = static_cast<uint8_t>(prev - *src++);
      dest[i] = prev;
      if (channels >= n - i) break;  // i + channels would pass n (or wrap)
    }
  }
}

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

void ColourPredict(uint8_t* mem, uint32_t n, uint32_t width, uint32_t posR) {
  if (n >= kCopyLimit) return;
  // A row width below one pixel would predict from bytes ahead of the
  // output, possibly outside memory: corrupt parameters, no transform.
  if (static_cast<int32_t>(width) < 3) return;
  const uint32_t above = width - 3;  // distance to the same byte one row up
  const uint8_t* src = mem;
  uint8_t* dest = mem + n;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < n; i += 3) {
      uint32_t predicted = prev;
      // Both up (i - above) and up-left (i - above - 3) must lie at or after output 0; until then
      // the left byte alone predicts.
      if (i >= above && i - above >= 3) {
        uint32_t up = dest[i - above];
        uint32_t upLeft = dest[i - above - 3];
        // Of left, up and up-left, the one nearest left + up - upLeft wins, ties going to left,
        // then up.
        int32_t p = static_cast<int32_t>(prev + up - upLeft);
        int32_t pa = Abs(p - static_cast<int32_t>(prev));
        int32_t pb = Abs(p - static_cast<int32_t>(up));
        int32_t pc = Abs(p - static_cast<int32_t>(upLeft));
        if (pa <= pb && pa <= pc) {
          predicted = prev;
        } else if (pb <= pc) {
          predicted = up;
        } else {
          predicted = upLeft;
        }
      }
      prev = (predicted - *src++) & 0xff;
      dest[i] = static_cast<uint8_t>(prev);
    }
  }
  // Below three bytes there is no whole pixel, and n - 2 would wrap.
  if (n < 3) return;
  // From posR, every third byte and the byte two after it get the middle byte added.
  for (uint32_t i = posR; i < n - 2; i += 3) {
    uint8_t green = dest[i + 1];
    dest[i] = static_cast<uint8_t>(dest[i] + green);
    dest[i + 2] = static_cast<uint8_t>(dest[i + 2] + green);
  }
}

void AudioPredict(uint8_t* mem, uint32_t n, uint32_t channels) {
  if (n >= kCopyLimit) return;
  const uint8_t* src = mem;
  uint8_t* dest = mem + n;
  uint32_t used = channels < n ? channels : n;
  for (uint32_t c = 0; c < used; c++) {
    uint32_t prevByte = 0;
    // The state is per channel: d1..d3 are recent output deltas and their differences, and k1..k3
    // are their weights in eighths.
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t err[7] = {};
    for (uint32_t i = c, count = 0; i < n; i += channels, count++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted = static_cast<uint32_t>(8 * static_cast<int32_t>(prevByte) + k1 * d1 + k2 * d2 + k3 * d3);
      predicted = (predicted >> 3) & 0xff;
      uint32_t cur = *src++;
      uint32_t out = (predicted - cur) & 0xff;
      dest[i] = static_cast<uint8_t>(out);
      prevDelta = static_cast<int8_t>(out - prevByte);
      prevByte = out;
      // err[0] tallies the residual with no weight change; err[1..6] tally it against each delta
      // term with either sign.
      int32_t d = static_cast<int8_t>(cur) * 8;
      err[0] += static_cast<uint32_t>(Abs(d));
      err[1] += static_cast<uint32_t>(Abs(d - d1));
      err[2] += static_cast<uint32_t>(Abs(d + d1));
      err[3] += static_cast<uint32_t>(Abs(d - d2));
      err[4] += static_cast<uint32_t>(Abs(d + d2));
      err[5] += static_cast<uint32_t>(Abs(d - d3));
      err[6] += static_cast<uint32_t>(Abs(d + d3));
      // Every 32 samples, starting with the first, the weight with the least error moves by one,
      // staying within -17..16. At count 0 all deltas are zero, so all errors tie and index 0
      // changes nothing.
      if ((count & 31) == 0) {
        uint32_t best = 0;
        for (uint32_t j = 1; j < 7; j++) {
          if (err[j] < err[best]) best = j;
        }
        for (uint32_t& e : err) e = 0;
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
      if (channels >= n - i) break;
    }
  }
}

// Returns the output length.
uint32_t UpperCaseEscape(uint8_t* mem, uint32_t n) {
  // Output starts at n. Byte 2 escapes the next byte: 2 2 gives 2, and 2 followed by 0x61 gives
  // 0x41.
  uint32_t d = n;
  for (uint32_t s = 0; s < n;) {
    uint8_t b = mem[s++];
    if (b == 2) {
      b = mem[s++];
      if (b != 2) b = static_cast<uint8_t>(b - 32);
    }
    mem[d++] = b;
  }
  return d - n;
}

}  // namespace

void RunStandardFilter(int kind, uint8_t* memory, const uint32_t* regs) {
  const uint32_t n = regs[4];
  uint8_t* global = memory + kGlobalAddress;
  switch (kind) {
    case kX86Calls:
    case kX86CallsJumps:
      X86(memory, n, regs[6], kind == kX86CallsJumps);
      break;
    case kIa64Branches:
      Ia64(memory, n, regs[6]);
      break;
    case kColourPredict:
      Store32(global + kGlobalOutputAddress, n);
      ColourPredict(memory, n, regs[0], regs[1]);
      break;
    case kAudioPredict:
      Store32(global + kGlobalOutputAddress, n);
      AudioPredict(memory, n, regs[0]);
      break;
    case kDelta:
      Store32(global + kGlobalOutputAddress, n);
      Delta(memory, n, regs[0]);
      break;
    case kUpperCaseEscape:
      // This is checked before the call, so an oversized block gets neither size nor address
      // stored.
      if (n >= kCopyLimit) break;
      Store32(global + kGlobalOutputSize, UpperCaseEscape(memory, n));
      Store32(global + kGlobalOutputAddress, n);
      break;
    default:
      break;
  }
}
