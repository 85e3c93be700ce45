#include "decode/lz_decoder.h"

#include "report/errors.h"

namespace {

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
// How many distance slots have b extra bits, b = 0..18.
constexpr uint8_t kDistBitCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistanceSlots {
  uint32_t base[LzDecoder::kDistSymbols];
  uint8_t bits[LzDecoder::kDistSymbols];
};

constexpr DistanceSlots MakeDistanceSlots() {
  DistanceSlots slots{};
  uint32_t slot = 0;
  uint32_t base = 0;
  for (uint32_t b = 0; b < 19; b++) {
    for (uint32_t i = 0; i < kDistBitCounts[b]; i++, slot++) {
      slots.base[slot] = base;
      slots.bits[slot] = static_cast<uint8_t>(b);
      base += 1u << b;
    }
  }
  return slots;
}
constexpr DistanceSlots kDist = MakeDistanceSlots();

struct DistanceInfo {
  uint32_t entry[LzDecoder::kDistSymbols];
};
static_assert(kDist.base[59] + (1u << kDist.bits[59]) == LzDecoder::kWindowSize);

// Decode-table entries: HuffmanTable adds the code length to the low bits
// of these, so one lookup yields everything a symbol needs.
//
// Main and repeat-length entries: value << 24 | kind | mask << 8 | extra,
// mask being (1 << extra) - 1 (extra <= 6). The low byte becomes code
// length + extra bits, consumed at once; the extra bits follow the code and
// are added to the value.
constexpr uint32_t kLiteral = 1u << 16;     // value: the byte
constexpr uint32_t kSpecial = 1u << 17;     // value: symbol - 256 (256..262)
constexpr uint32_t kShortMatch = 1u << 18;  // value: distance base + 1
// No kind bit: long match; value: length base + 3 (repeat lengths: + 2).
constexpr uint32_t kKindBits = kLiteral | kSpecial | kShortMatch;

constexpr uint32_t WithExtra(uint32_t value, uint32_t extra) {
  return value << 24 | ((1u << extra) - 1) << 8 | extra;
}

struct MainInfo {
  uint32_t main[LzDecoder::kMainSymbols];
  uint32_t repLen[LzDecoder::kRepLenSymbols];
};

constexpr MainInfo MakeMainInfo() {
  MainInfo t{};
  for (uint32_t s = 0; s < 256; s++) t.main[s] = s << 24 | kLiteral;
  for (uint32_t s = 256; s < 263; s++) t.main[s] = (s - 256) << 24 | kSpecial;
  for (uint32_t k = 0; k < 8; k++) t.main[263 + k] = WithExtra(kShortDistBase[k] + 1u, kShortDistBits[k]) | kShortMatch;
  for (uint32_t k = 0; k < 28; k++) {
    t.main[271 + k] = WithExtra(kLengthBase[k] + 3u, kLengthBits[k]);
    t.repLen[k] = WithExtra(kLengthBase[k] + 2u, kLengthBits[k]);
  }
  return t;
}
constexpr MainInfo kMainInfo = MakeMainInfo();

// Distance entries: value << 12 | kLowPart | direct << 6 (code length in
// the low bits). Slots 0..9: distance = value + direct bits, value being
// base + 1. Slots above: the low four bits come from the low-distance
// code, the direct bits are the ones above them: distance =
// ((value + direct bits) << 4) + 1 + low part, value being base >> 4 (all
// these bases are multiples of 16).
constexpr uint32_t kLowPart = 0x800;

constexpr DistanceInfo MakeDistanceInfo() {
  DistanceInfo t{};
  for (uint32_t slot = 0; slot < LzDecoder::kDistSymbols; slot++) {
    uint32_t bits = kDist.bits[slot];
    if (slot > 9) {
      t.entry[slot] = (kDist.base[slot] >> 4) << 12 | kLowPart | (bits - 4) << 6;
    } else {
      t.entry[slot] = (kDist.base[slot] + 1) << 12 | bits << 6;
    }
  }
  return t;
}
constexpr DistanceInfo kDistInfo = MakeDistanceInfo();
static_assert(kDist.base[10] % 16 == 0 && kDist.base[59] % 16 == 0);

// The loop's helpers must melt into it: a helper left out of line would
// force the bit buffer and positions it touches out of registers.
#if defined(__GNUC__)
#define VEK_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VEK_INLINE_LAMBDA
#endif

// The decode loop's bit buffer: 64 bits where registers are that wide,
// 32 on the i686 stub, where 64-bit shifts cost several instructions
// (VEK_LZ_NARROW_BITS picks the 32-bit form on any host, for checking it).
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ >= 8 && !defined(VEK_LZ_NARROW_BITS)
using BitWord = uint64_t;
inline BitWord LoadBitWord(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}
#else
using BitWord = uint32_t;
inline BitWord LoadBitWord(const uint8_t* p) { return BitReader::LoadBigEndian32(p); }
#endif
constexpr uint32_t kWordBits = sizeof(BitWord) * 8;
constexpr bool kWideWord = kWordBits == 64;
// A fill leaves at least this many valid bits.
constexpr uint32_t kFillBits = kWordBits - 8;

inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  memcpy(&v, src, 8);
  memcpy(dst, &v, 8);
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t v[16];
  memcpy(v, src, 16);
  memcpy(dst, v, 16);
}

inline void Copy4(uint8_t* dst, const uint8_t* src) {
  uint32_t v;
  memcpy(&v, src, 4);
  memcpy(dst, &v, 4);
}

// Copies a match to window position dst (masked) and returns the position
// after it. The result is that of a byte-by-byte copy from lower to higher
// positions, so a source that overlaps the destination repeats its pattern.
uint32_t CopyMatchAt(uint8_t* window, uint32_t dst, uint32_t length, uint32_t distance) {
  uint32_t src = (dst - distance) & LzDecoder::kWindowMask;
  if (src + length > LzDecoder::kWindowSize || dst + length > LzDecoder::kWindowSize) {
    // A range crosses the window end.
    for (uint32_t i = 0; i < length; i++) {
      window[(dst + i) & LzDecoder::kWindowMask] = window[(src + i) & LzDecoder::kWindowMask];
    }
    return dst + length;
  }
  uint8_t* out = window + dst;
  const uint8_t* from = window + src;
  if (src >= dst) {
    // The source lies ahead (the distance wrapped): each byte is read
    // before it is overwritten.
    memmove(out, from, length);
    return dst + length;
  }
  uint32_t gap = dst - src;
  if (gap >= 8 && length >= 8) {
    // Every 8-byte chunk reads bytes that are final already; the last chunk
    // ends exactly at the match end so nothing beyond it is touched.
    uint32_t i = 0;
    do {
      Copy8(out + i, from + i);
      i += 8;
    } while (i + 8 <= length);
    if (i < length) Copy8(out + length - 8, from + length - 8);
  } else if (gap >= 4 && length >= 4 && length < 8) {
    Copy4(out, from);
    Copy4(out + length - 4, from + length - 4);
  } else if (gap == 1) {
    memset(out, from[0], length);
  } else {
    for (uint32_t i = 0; i < length; i++) out[i] = from[i];
  }
  return dst + length;
}

// The decode loop's copy, for a destination inside the window and a match
// of at most kMaxLzMatch bytes. Same result as CopyMatchAt.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline uint32_t CopyMatchInLoop(uint8_t* window, uint32_t dst, uint32_t length, uint32_t distance) {
  // The fast way needs a source that starts at or after window position 0
  // and before dst (distance - 1 < dst; a distance of 0 copies onto
  // itself) and a destination that ends inside the window.
  if (distance - 1 >= dst || dst + length > LzDecoder::kWindowSize) {
    return CopyMatchAt(window, dst, length, distance);
  }
  uint8_t* out = window + dst;
  const uint8_t* from = out - distance;
  if (distance >= 16) {
    // 16-byte chunks, each reading bytes that are final already; most
    // matches take one. The last chunk may run up to 15 bytes past the
    // match: those bytes (history that far matches may still refer to, or
    // slack) are put back afterwards.
    uint8_t after[16];
    memcpy(after, out + length, 16);
    Copy16(out, from);
    for (uint32_t i = 16; i < length; i += 16) Copy16(out + i, from + i);
    memcpy(out + length, after, 16);
  } else if (distance >= 8) {
    uint64_t after;
    memcpy(&after, out + length, 8);
    uint32_t i = 0;
    do {
      Copy8(out + i, from + i);
      i += 8;
    } while (i < length);
    memcpy(out + length, &after, 8);
  } else if (distance == 1) {
    memset(out, from[0], length);
  } else {
    for (uint32_t i = 0; i < length; i++) out[i] = from[i];
  }
  return dst + length;
}

}  // namespace

LzDecoder::LzDecoder(PackedSource* source, UnpackedSink* sink) : output(sink), input(source) {
  // Corrupt data may copy from positions never written; they read as zeros
  // rather than as old heap contents. Zeroed at allocation: the system's
  // fresh pages cost nothing until a file reaches them.
  window = static_cast<uint8_t*>(MemAllocZeroed(kWindowSize + kWindowSlack));
  if (window == nullptr) ReportOutOfMemory();
  if (filterStepLimit != 0) machine.stepBudget = filterStepLimit;
  ResetState(false);
}

LzDecoder::~LzDecoder() {
  ResetFilters();
  MemFree(window);
}

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    tablesValid = false;
    memset(recentDist, 0, sizeof(recentDist));
    prevDist = 0;
    prevLength = 0;
    memset(oldLengths, 0, sizeof(oldLengths));
    unpackPos = 0;
    flushedPos = 0;
    ppmEscape = 2;
    ResetFilters();
  }
  input.Rewind();
  writtenSize = 0;
}

void LzDecoder::Decode(int methodVersion, bool solid) {
  if (methodVersion != 29 && methodVersion != 36) return;
  ResetState(solid);
  if (!input.Refill()) return;
  if ((!solid || !tablesValid) && !ReadCodeTables()) return;
  LoopEnd end;
  do {
    end = ppmBlock ? DecodePpmBlock() : DecodeLzBlock();
  } while (end == LoopEnd::SwitchBlock);
  if (end == LoopEnd::Stop) FlushWindow();
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  unpackPos &= kWindowMask;
  // Only PPM matches (up to 287 bytes) can be longer than the room the
  // decode loop keeps free; they must not overwrite bytes not yet written.
  // A copy that filled the free room exactly would make the full window
  // look empty, so exactly that much room is flushed too.
  if (flushedPos != unpackPos && ((flushedPos - unpackPos) & kWindowMask) <= length) FlushWindow();
  unpackPos = CopyMatchAt(window, unpackPos, length, distance);
}

void LzDecoder::BuildDecodeTables(const uint8_t* lengths) {
  mainTable.Build(lengths, kMainSymbols, kMainInfo.main);
  lengths += kMainSymbols;
  distTable.Build(lengths, kDistSymbols, kDistInfo.entry);
  lengths += kDistSymbols;
  lowDistTable.Build(lengths, kLowDistSymbols);
  lengths += kLowDistSymbols;
  repLenTable.Build(lengths, kRepLenSymbols, kMainInfo.repLen);
}

// Runs LZ steps until the file ends, input fails or a PPM block begins.
// Works on local copies of the positions and of the match state (the
// compiler cannot keep members in registers across stores into the
// window), written back before any call that looks at the members. Input
// bits sit left-aligned in `buf`: `count` valid bits, of which the first is
// at bit position nextByte * 8 - count of the input buffer.
LzDecoder::LoopEnd LzDecoder::DecodeLzBlock() {
  uint8_t* const win = window;
  const uint8_t* const in = input.buffer;
  const HuffmanTable& mainCodes = mainTable;
  const HuffmanTable& distCodes = distTable;
  const HuffmanTable& lowDistCodes = lowDistTable;
  const HuffmanTable& repLenCodes = repLenTable;
  BitWord buf = 0;
  uint32_t count = 0;
  uint32_t nextByte = 0;
  int32_t mark = 0;
  uint32_t unpack = 0;
  uint32_t flushedLess1 = 0;
  uint32_t dist0 = 0, dist1 = 0, dist2 = 0, dist3 = 0;
  uint32_t lastDist = 0, lastLength = 0;
  uint32_t lowPrev = 0;
  int32_t lowRepeat = 0;

  // Tops the buffer up to at least kFillBits bits. Bits below `count` are
  // either zero or already the right ones, so OR-ing the next bytes in is
  // exact.
  auto fill = [&]() VEK_INLINE_LAMBDA {
    buf |= LoadBitWord(in + nextByte) >> count;
    nextByte += (kWordBits - 1 - count) >> 3;
    count |= kFillBits;
  };
  auto need = [&](uint32_t n) VEK_INLINE_LAMBDA {
    if (count < n) fill();
  };
  auto consume = [&](uint32_t n) VEK_INLINE_LAMBDA {
    buf <<= n;
    count -= n;
  };
  // The extra bits of a main or repeat-length entry: the last ones of the
  // top `used` bits of the buffer (used >= 1, so no shift by the word
  // width).
  auto extraBits = [&](uint32_t entry, uint32_t used) VEK_INLINE_LAMBDA {
    return static_cast<uint32_t>(buf >> (kWordBits - used)) & ((entry >> 8) & 0x3f);
  };
  auto store = [&]() VEK_INLINE_LAMBDA {
    uint32_t position = nextByte * 8 - count;
    input.bytePos = static_cast<int32_t>(position >> 3);
    input.bitPos = static_cast<int32_t>(position & 7);
    unpackPos = unpack;
    recentDist[0] = dist0;
    recentDist[1] = dist1;
    recentDist[2] = dist2;
    recentDist[3] = dist3;
    prevDist = lastDist;
    prevLength = lastLength;
    lowDistPrev = static_cast<int32_t>(lowPrev);
    lowDistRepeat = lowRepeat;
  };
  auto load = [&]() VEK_INLINE_LAMBDA {
    nextByte = static_cast<uint32_t>(input.bytePos);
    buf = 0;
    count = 0;
    fill();
    consume(static_cast<uint32_t>(input.bitPos));
    mark = input.refillMark;
    unpack = unpackPos;
    flushedLess1 = flushedPos - 1;
    dist0 = recentDist[0];
    dist1 = recentDist[1];
    dist2 = recentDist[2];
    dist3 = recentDist[3];
    lastDist = prevDist;
    lastLength = prevLength;
    lowPrev = static_cast<uint32_t>(lowDistPrev);
    lowRepeat = lowDistRepeat;
  };

  load();
  for (;;) {
    unpack &= kWindowMask;
    // bytePos, the byte of the next unread bit.
    if (static_cast<int32_t>(nextByte - ((count + 7) >> 3)) > mark) {
      store();
      if (!input.Refill()) break;
      load();
    }
    // At most kMaxLzMatch bytes free (and not an empty window): a match
    // that filled the room exactly would make the full window look empty.
    if (((flushedLess1 - unpack) & kWindowMask) < kMaxLzMatch) {
      store();
      FlushWindow();
      if (writtenSize > destSize) return LoopEnd::Return;
      load();
    }
    // The checks above hold for further steps as long as unpack stays at or
    // below this (which also keeps every step clear of the window end) and
    // nextByte, never behind bytePos, stays at or below the refill mark.
    uint32_t flushed = flushedLess1 + 1;
    uint32_t unpackLimit = (flushed > unpack ? flushed : kWindowSize) - (kMaxLzMatch + 1);
    do {
      // A main code with its extra bits: at most 15 + 6. The fill is
      // unconditional: cheaper than a branch that goes either way.
      fill();
      uint32_t entry = mainCodes.DecodeEntry(buf);
      uint32_t used = entry & 0xff;
      if (entry & kLiteral) {
        consume(used);
        win[unpack++] = static_cast<uint8_t>(entry >> 24);
        // Literals come in runs: go on with the next symbol at once where
        // the buffer still holds a main code and the loop's conditions
        // hold.
        if (!kWideWord || unpack > unpackLimit || static_cast<int32_t>(nextByte) > mark) continue;
        entry = mainCodes.DecodeEntry(buf);
        used = entry & 0xff;
        if (entry & kLiteral) {
          consume(used);
          win[unpack++] = static_cast<uint8_t>(entry >> 24);
          continue;
        }
      }
      uint32_t length;
      uint32_t distance;
      if ((entry & kKindBits) == 0) {
        length = (entry >> 24) + extraBits(entry, used);
        consume(used);
        // Distance code, direct bits and low part: at most 15 + 14 + 15.
        fill();
        entry = distCodes.DecodeEntry(buf);
        consume(entry & 0x3f);
        uint32_t direct = (entry >> 6) & 0x1f;
        if (!kWideWord) need(14);
        // direct <= 14: never a shift by the word width.
        distance = (entry >> 12) + (static_cast<uint32_t>(buf >> (kWordBits - 1 - direct)) >> 1);
        consume(direct);
        if (entry & kLowPart) {
          distance = (distance << 4) + 1;
          if (lowRepeat > 0) {
            lowRepeat--;
            distance += lowPrev;
          } else {
            if (!kWideWord) need(15);
            entry = lowDistCodes.DecodeEntry(buf);
            consume(HuffmanTable::EntryLength(entry));
            uint32_t low = HuffmanTable::EntrySymbol(entry);
            if (low == 16) {
              lowRepeat = 15;
              distance += lowPrev;
            } else {
              distance += low;
              lowPrev = low;
            }
          }
        }
        length += (distance >= 0x2000) + (distance >= 0x40000);
        dist3 = dist2;
        dist2 = dist1;
        dist1 = dist0;
        dist0 = distance;
      } else if (entry & kShortMatch) {
        distance = (entry >> 24) + extraBits(entry, used);
        consume(used);
        length = 2;
        dist3 = dist2;
        dist2 = dist1;
        dist1 = dist0;
        dist0 = distance;
      } else {
        consume(used);
        uint32_t symbol = (entry >> 24) + 256;
        if (symbol >= 259) {
          distance = dist0;
          if (symbol == 260) {
            distance = dist1;
            dist1 = dist0;
          } else if (symbol == 261) {
            distance = dist2;
            dist2 = dist1;
            dist1 = dist0;
          } else if (symbol == 262) {
            distance = dist3;
            dist3 = dist2;
            dist2 = dist1;
            dist1 = dist0;
          }
          dist0 = distance;
          need(20);
          entry = repLenCodes.DecodeEntry(buf);
          used = entry & 0xff;
          length = (entry >> 24) + extraBits(entry, used);
          consume(used);
        } else if (symbol == 258) {
          if (lastLength != 0) unpack = CopyMatchInLoop(win, unpack, lastLength, lastDist);
          continue;
        } else if (symbol == 256) {
          store();
          if (!ReadBlockEnd()) return LoopEnd::Stop;
          if (ppmBlock) return LoopEnd::SwitchBlock;
          load();
          break;
        } else {  // 257
          store();
          if (!ReadFilterFromLz()) return LoopEnd::Stop;
          load();
          break;
        }
      }
      lastDist = distance;
      lastLength = length;
      unpack = CopyMatchInLoop(win, unpack, length, distance);
    } while (unpack <= unpackLimit && static_cast<int32_t>(nextByte) <= mark);
  }
  // Every way out of the loop has stored the positions already.
  return LoopEnd::Stop;
}
