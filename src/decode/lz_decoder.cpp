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
static_assert(kDist.base[59] + (1u << kDist.bits[59]) == LzDecoder::kWindowSize);

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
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
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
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

LzDecoder::LzDecoder(PackedSource* source, UnpackedSink* sink) : output(sink), input(source) {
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
  // A copy that filled the free room exactly would make the full window
  // look empty, so exactly that much room is flushed too.
  if (flushedPos != unpackPos && ((flushedPos - unpackPos) & kWindowMask) <= length) FlushWindow();
  unpackPos = CopyMatchAt(window, unpackPos, length, distance);
}

// Runs LZ steps until the file ends, input fails or a PPM block begins.
// Works on local copies of the positions, written back before any call
// that looks at the members. Input bits sit left-aligned in a 64-bit
// buffer: `count` valid bits, of which the first is at bit position
// nextByte * 8 - count of the input buffer.
LzDecoder::LoopEnd LzDecoder::DecodeLzBlock() {
  uint8_t* const win = window;
  const uint8_t* const in = input.buffer;
  uint64_t buf = 0;
  uint32_t count = 0;
  uint32_t nextByte = 0;
  int32_t refillMark = 0;
  uint32_t unpack = 0;
  uint32_t flushedLess1 = 0;

  // Tops the buffer up to at least 56 bits. Bits below `count` are either
  // zero or already the right ones, so OR-ing the next bytes in is exact.
  auto fill = [&] {
    buf |= LoadBigEndian64(in + nextByte) >> count;
    nextByte += (63 - count) >> 3;
    count |= 56;
  };
  auto consume = [&](uint32_t n) {
    buf <<= n;
    count -= n;
  };
  auto store = [&] {
    uint32_t position = nextByte * 8 - count;
    input.bytePos = static_cast<int32_t>(position >> 3);
    input.bitPos = static_cast<int32_t>(position & 7);
    unpackPos = unpack;
  };
  auto load = [&] {
    nextByte = static_cast<uint32_t>(input.bytePos);
    buf = 0;
    count = 0;
    fill();
    consume(static_cast<uint32_t>(input.bitPos));
    refillMark = input.refillMark;
    unpack = unpackPos;
    flushedLess1 = flushedPos - 1;
  };

  load();
  for (;;) {
    unpack &= kWindowMask;
    // bytePos, the byte of the next unread bit.
    if (static_cast<int32_t>(nextByte - ((count + 7) >> 3)) > refillMark) {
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
    // nextByte, never behind bytePos, stays at or below refillMark.
    uint32_t flushed = flushedLess1 + 1;
    uint32_t unpackLimit = (flushed > unpack ? flushed : kWindowSize) - (kMaxLzMatch + 1);
    do {
      // A main symbol and its length bits fit in 32.
      if (count < 32) fill();

      uint32_t entry = mainTable.DecodeEntry(buf);
      consume(HuffmanTable::EntryLength(entry));
      uint32_t symbol = HuffmanTable::EntrySymbol(entry);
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
          length += static_cast<uint32_t>(buf >> (64 - extra));
          consume(extra);
        }
        // Distance slot, direct bits and low part: at most 44 bits.
        if (count < 44) fill();
        entry = distTable.DecodeEntry(buf);
        consume(HuffmanTable::EntryLength(entry));
        uint32_t slot = HuffmanTable::EntrySymbol(entry);
        distance = kDist.base[slot] + 1;
        uint32_t extra = kDist.bits[slot];
        if (slot > 9) {
          if (extra > 4) {
            distance += static_cast<uint32_t>(buf >> (68 - extra)) << 4;
            consume(extra - 4);
          }
          if (lowDistRepeat > 0) {
            lowDistRepeat--;
            distance += static_cast<uint32_t>(lowDistPrev);
          } else {
            entry = lowDistTable.DecodeEntry(buf);
            consume(HuffmanTable::EntryLength(entry));
            uint32_t low = HuffmanTable::EntrySymbol(entry);
            if (low == 16) {
              lowDistRepeat = 15;
              distance += static_cast<uint32_t>(lowDistPrev);
            } else {
              distance += low;
              lowDistPrev = static_cast<int32_t>(low);
            }
          }
        } else if (extra > 0) {
          distance += static_cast<uint32_t>(buf >> (64 - extra));
          consume(extra);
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
        distance = kShortDistBase[symbol] + 1u + static_cast<uint32_t>(buf >> (64 - extra));
        consume(extra);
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
        if (count < 20) fill();
        entry = repLenTable.DecodeEntry(buf);
        consume(HuffmanTable::EntryLength(entry));
        uint32_t slot = HuffmanTable::EntrySymbol(entry);
        length = kLengthBase[slot] + 2u;
        if (uint32_t extra = kLengthBits[slot]; extra != 0) {
          length += static_cast<uint32_t>(buf >> (64 - extra));
          consume(extra);
        }
      } else if (symbol == 258) {
        if (prevLength != 0) unpack = CopyMatchAt(win, unpack, prevLength, prevDist);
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
      prevDist = distance;
      prevLength = length;
      unpack = CopyMatchAt(win, unpack, length, distance);
    } while (unpack <= unpackLimit && static_cast<int32_t>(nextByte) <= refillMark);
  }
  // Every way out of the loop has stored the positions already.
  return LoopEnd::Stop;
}
