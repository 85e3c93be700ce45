#pragma once
// Canonical prefix code built from 4-bit code lengths (longest code 15
// bits). Lengths need not form a complete code: over-subscribed or
// incomplete sets still decode, deterministically, without leaving the
// table.
#include "decode/bit_reader.h"

class HuffmanTable {
 public:
  static constexpr uint32_t kMaxSymbols = 299;
  // Codes of up to kQuickBits bits are resolved by one lookup indexed by the
  // next kQuickBits input bits; longer ones fall back to the limit search.
  static constexpr uint32_t kQuickBits = 10;

  HuffmanTable();

  // count <= kMaxSymbols; only the low 4 bits of each length count.
  void Build(const uint8_t* lengths, uint32_t count);

  uint32_t Decode(BitReader& input) const {
    uint32_t entry = DecodeEntry(static_cast<uint64_t>(input.Peek16()) << 48);
    input.SkipBits(EntryLength(entry));
    return EntrySymbol(entry);
  }

  // Decodes from input bits left-aligned in 64 (at least the first 16
  // valid): symbol << 8 | code length.
  uint32_t DecodeEntry(uint64_t bits) const {
    uint32_t entry = quick[bits >> (64 - kQuickBits)];
    if (entry == 0) entry = DecodeLong(static_cast<uint32_t>(bits >> 48));
    return entry;
  }
  static uint32_t EntrySymbol(uint32_t entry) { return entry >> 8; }
  // The & 63 costs nothing where a shift takes the count.
  static uint32_t EntryLength(uint32_t entry) { return entry & 63; }

  uint32_t symbolCount;
  // Exclusive upper bound, left-justified in 16 bits, of the codes of
  // length <= L; never decreasing, clamped at 65535.
  uint32_t limit[16];
  // Index in symbols of the first symbol of length L.
  uint32_t firstPos[16];
  // Coded symbols by length, then by value; the rest are 0.
  uint16_t symbols[kMaxSymbols];
  // symbol << 8 | length for prefixes decided by a code of <= kQuickBits
  // bits, 0 where a longer code is needed.
  uint32_t quick[1 << kQuickBits];

 private:
  uint32_t DecodeLong(uint32_t bits) const;
  uint32_t SymbolAt(uint32_t length, uint32_t bits) const {
    uint32_t index = firstPos[length] + ((bits - limit[length - 1]) >> (16 - length));
    return index < symbolCount ? symbols[index] : symbols[0];
  }
};
