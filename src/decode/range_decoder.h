#pragma once
// Carry-less range decoder of PPM blocks. Bytes come from the LZ decoder's
// bit reader, byte-aligned.
#include "decode/bit_reader.h"
#include "decode/inline_hints.h"

class RangeDecoder {
 public:
  void Start(BitReader* source) {
    input = source;
    low = 0;
    range = 0xFFFFFFFF;
    code = 0;
    for (int i = 0; i < 4; i++) code = (code << 8) | NextByte();
  }
  // A total above the range (only corrupt data gets there) yields a count
  // beyond any total, which the model takes as corrupt.
  VEK_ALWAYS_INLINE uint32_t GetCount(uint32_t total) {
    range /= total;
    if (range == 0) return 0xFFFFFFFF;
    return (code - low) / range;
  }
  uint32_t GetCountShift(uint32_t bits) {
    range >>= bits;
    return (code - low) / range;
  }
  // Takes the subrange [lowCount, highCount) of the last total and
  // normalises.
  VEK_ALWAYS_INLINE void Decode(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
    Normalize();
  }
  // Binary context: true when the count falls below size0 of 2^14; takes
  // that subrange.
  VEK_ALWAYS_INLINE bool DecodeBinary(uint32_t size0) {
    // count < size0 without the division: range * size0 stays below 2^32.
    range >>= 14;
    uint32_t bound = range * size0;
    if (code - low < bound) {
      range = bound;
      Normalize();
      return true;
    }
    low += bound;
    range *= (1u << 14) - size0;
    Normalize();
    return false;
  }

  uint32_t low = 0;
  uint32_t code = 0;
  uint32_t range = 0;

 private:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;
  VEK_ALWAYS_INLINE uint8_t NextByte() {
    BitReader& in = *input;
    // The common case without a call; ReadByte refills near the buffer end.
    if (in.bytePos < BitReader::kBufferSize - BitReader::kRefillMargin) return in.buffer[in.bytePos++];
    return in.ReadByte();
  }
  VEK_ALWAYS_INLINE void Normalize() {
    if ((low ^ (low + range)) >= kTop && range >= kBottom) return;
    // In locals: the byte reads would otherwise make the compiler store and
    // reload all three per byte.
    uint32_t l = low;
    uint32_t r = range;
    uint32_t c = code;
    for (;;) {
      if ((l ^ (l + r)) >= kTop) {
        if (r >= kBottom) break;
        r = (0u - l) & (kBottom - 1);
      }
      c = (c << 8) | NextByte();
      r <<= 8;
      l <<= 8;
    }
    low = l;
    range = r;
    code = c;
  }
  BitReader* input = nullptr;
};
