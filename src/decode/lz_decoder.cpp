#include "decode/lz_decoder.h"

#include "driver/errors.h"
#include "extract/data_pipe.h"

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
static_assert(kDist.base[59] + (1u << kDist.bits[59]) == LzDecoder::kWindowSize);

// The next 16 bits at a bit position of the input buffer.
inline uint32_t PeekAt(const uint8_t* in, uint32_t bitPosition) {
  return (BitReader::LoadBigEndian32(in + (bitPosition >> 3)) << (bitPosition & 7)) >> 16;
}

inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  memcpy(&v, src, 8);
  memcpy(dst, &v, 8);
}

inline void Copy4(uint8_t* dst, const uint8_t* src) {
  uint32_t v;
  memcpy(&v, src, 4);
  memcpy(dst, &v, 4);
}

// Copies a match to window position dst (masked) and returns the position
// after it. The result is that of a byte-by-byte copy from lower to higher
// positions, so a source that overlaps the destination repeats its pattern.
inline uint32_t CopyMatchAt(uint8_t* window, uint32_t dst, uint32_t length, uint32_t distance) {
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

}  // namespace

LzDecoder::LzDecoder(DataPipe* dataPipe) : pipe(dataPipe), input(dataPipe) {
  window = static_cast<uint8_t*>(MemAlloc(kWindowSize));
  if (window == nullptr) ReportOutOfMemory();
  // Corrupt data may copy from positions never written; they read as zeros
  // rather than as old heap contents.
  memset(window, 0, kWindowSize);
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
  if (flushedPos != unpackPos && ((flushedPos - unpackPos) & kWindowMask) < length) FlushWindow();
  unpackPos = CopyMatchAt(window, unpackPos, length, distance);
}

// Runs LZ steps until the file ends, input fails or a PPM block begins.
// Works on local copies of the positions; they are written back before any
// call that looks at the members.
LzDecoder::LoopEnd LzDecoder::DecodeLzBlock() {
  uint8_t* const win = window;
  const uint8_t* const in = input.buffer;
  uint32_t bits = static_cast<uint32_t>(input.bytePos) * 8 + static_cast<uint32_t>(input.bitPos);
  int32_t refillMark = input.refillMark;
  uint32_t unpack = unpackPos;
  LoopEnd end = LoopEnd::Stop;

  auto store = [&] {
    input.bytePos = static_cast<int32_t>(bits >> 3);
    input.bitPos = static_cast<int32_t>(bits & 7);
    unpackPos = unpack;
  };
  auto load = [&] {
    bits = static_cast<uint32_t>(input.bytePos) * 8 + static_cast<uint32_t>(input.bitPos);
    refillMark = input.refillMark;
    unpack = unpackPos;
  };

  for (;;) {
    unpack &= kWindowMask;
    if (static_cast<int32_t>(bits >> 3) > refillMark) {
      store();
      if (!input.Refill()) break;
      load();
    }
    if (flushedPos != unpack && ((flushedPos - unpack) & kWindowMask) < kMaxLzMatch) {
      store();
      FlushWindow();
      if (writtenSize > destSize) return LoopEnd::Return;
      load();
    }

    uint32_t used;
    uint32_t symbol = mainTable.DecodeBits(PeekAt(in, bits), &used);
    bits += used;
    if (symbol < 256) {
      win[unpack++] = static_cast<uint8_t>(symbol);
      continue;
    }

    uint32_t length;
    uint32_t distance;
    if (symbol >= 271) {
      symbol -= 271;
      length = kLengthBase[symbol] + 3u;
      if (uint32_t extra = kLengthBits[symbol]; extra != 0) {
        length += PeekAt(in, bits) >> (16 - extra);
        bits += extra;
      }
      uint32_t slot = distTable.DecodeBits(PeekAt(in, bits), &used);
      bits += used;
      distance = kDist.base[slot] + 1;
      uint32_t extra = kDist.bits[slot];
      if (slot > 9) {
        if (extra > 4) {
          distance += (PeekAt(in, bits) >> (20 - extra)) << 4;
          bits += extra - 4;
        }
        if (lowDistRepeat > 0) {
          lowDistRepeat--;
          distance += static_cast<uint32_t>(lowDistPrev);
        } else {
          uint32_t low = lowDistTable.DecodeBits(PeekAt(in, bits), &used);
          bits += used;
          if (low == 16) {
            lowDistRepeat = 15;
            distance += static_cast<uint32_t>(lowDistPrev);
          } else {
            distance += low;
            lowDistPrev = static_cast<int32_t>(low);
          }
        }
      } else if (extra > 0) {
        distance += PeekAt(in, bits) >> (16 - extra);
        bits += extra;
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      recentDist[3] = recentDist[2];
      recentDist[2] = recentDist[1];
      recentDist[1] = recentDist[0];
      recentDist[0] = distance;
    } else if (symbol >= 263) {
      symbol -= 263;
      uint32_t extra = kShortDistBits[symbol];
      distance = kShortDistBase[symbol] + 1u + (PeekAt(in, bits) >> (16 - extra));
      bits += extra;
      length = 2;
      recentDist[3] = recentDist[2];
      recentDist[2] = recentDist[1];
      recentDist[1] = recentDist[0];
      recentDist[0] = distance;
    } else if (symbol >= 259) {
      uint32_t k = symbol - 259;
      distance = recentDist[k];
      for (; k > 0; k--) recentDist[k] = recentDist[k - 1];
      recentDist[0] = distance;
      uint32_t slot = repLenTable.DecodeBits(PeekAt(in, bits), &used);
      bits += used;
      length = kLengthBase[slot] + 2u;
      if (uint32_t extra = kLengthBits[slot]; extra != 0) {
        length += PeekAt(in, bits) >> (16 - extra);
        bits += extra;
      }
    } else if (symbol == 258) {
      if (prevLength != 0) unpack = CopyMatchAt(win, unpack, prevLength, prevDist);
      continue;
    } else if (symbol == 256) {
      store();
      if (!ReadBlockEnd()) break;
      if (ppmBlock) {
        end = LoopEnd::SwitchBlock;
        break;
      }
      load();
      continue;
    } else {  // 257
      store();
      if (!ReadFilterFromLz()) break;
      load();
      continue;
    }
    prevDist = distance;
    prevLength = length;
    unpack = CopyMatchAt(win, unpack, length, distance);
  }
  // Every way out of the loop has stored the positions already.
  return end;
}

LzDecoder::LoopEnd LzDecoder::DecodePpmBlock() {
  // PPM blocks are rejected when their header is read, so no PPM step is
  // ever reached; should one be, the file ends here.
  return LoopEnd::Stop;
}
