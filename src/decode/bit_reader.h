#pragma once
// Most-significant-bit-first reader over a byte buffer. The decoder's own
// reader tops its buffer up from a PackedSource; the filter parsers use
// private readers loaded once from memory.
#include <cstring>

#include "decode/byte_stream.h"
#include "platform/types.h"

class BitReader {
 public:
  static constexpr int32_t kBufferSize = 32768;
  // Readable bytes after the buffer. Every access looks a few bytes ahead of
  // bytePos, and the decode loops let bytePos run at most a few dozen bytes
  // past dataEnd (<= kBufferSize) before they notice the overrun; the slack
  // keeps all of that inside the allocation.
  static constexpr int32_t kSlack = 64;
  // Refill threshold of the decode loops: they refill once bytePos passes
  // dataEnd - kRefillMargin.
  static constexpr int32_t kRefillMargin = 30;

  explicit BitReader(PackedSource* source = nullptr);
  ~BitReader();
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The next 16 bits, first bit in the top place, without consuming them.
  uint32_t Peek16() const {
    // A reader pushed far beyond its data (only corrupt filter input can do
    // that) sees zero bits instead of memory outside the buffer.
    if (static_cast<uint32_t>(bytePos) > kBufferSize + kSlack - 4) return 0;
    return (LoadBigEndian32(buffer + bytePos) << bitPos) >> 16;
  }
  void SkipBits(uint32_t n) {
    bitPos += static_cast<int32_t>(n);
    bytePos += bitPos >> 3;
    bitPos &= 7;
  }
  uint32_t ReadBits(uint32_t n) {
    uint32_t value = Peek16() >> (16 - n);
    SkipBits(n);
    return value;
  }
  void AlignToByte() { SkipBits((8 - bitPos) & 7); }
  // Byte-aligned input of the range decoder.
  uint8_t ReadByte();
  // Moves the unread tail down when more than half the buffer is consumed
  // and asks the source for more. False when the reader has already run past
  // its data or the source failed; the end of the data alone is no failure.
  bool Refill();

  // Forgets all buffered input (start of a file).
  void Rewind() {
    bytePos = 0;
    bitPos = 0;
    dataEnd = 0;
    refillMark = 0;
  }
  // Private readers: takes the first kBufferSize bytes of data; the rest of
  // the buffer reads as zeros.
  void Load(const uint8_t* data, int32_t size);

  static uint32_t LoadBigEndian32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
  }

  int32_t bytePos = 0;
  int32_t bitPos = 0;
  uint8_t* buffer = nullptr;
  PackedSource* source = nullptr;
  int32_t dataEnd = 0;
  int32_t refillMark = 0;
};
