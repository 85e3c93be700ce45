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
  // A decoded entry is symbolInfo[symbol] + code length, or, without
  // symbolInfo, symbol << 8 | code length. The decode loops fold what they
  // need per symbol into symbolInfo (kind, base value, extra bits), so one
  // lookup answers it all; its low 6 bits plus the code length must stay
  // below 64.
  void Build(const uint8_t* lengths, uint32_t count, const uint32_t* symbolInfo = nullptr);

  // Tables built without symbolInfo only.
  uint32_t Decode(BitReader& input) const {
    uint32_t entry = DecodeEntry(static_cast<uint32_t>(input.Peek16()) << 16);
    input.SkipBits(EntryLength(entry));
    return EntrySymbol(entry);
  }

  // Decodes from input bits left-aligned in a 32- or 64-bit word (at least
  // the first 16 valid).
  template <typename Word>
  uint32_t DecodeEntry(Word bits) const {
    constexpr uint32_t kWordBits = sizeof(Word) * 8;
    uint32_t entry = quick[bits >> (kWordBits - kQuickBits)];
    if (entry == 0) entry = DecodeLong(static_cast<uint32_t>(bits >> (kWordBits - 16)));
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
  // The entry for prefixes decided by a code of <= kQuickBits bits, 0 where
  // a longer code is needed.
  uint32_t quick[1 << kQuickBits];
  const uint32_t* info = nullptr;

 private:
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  uint32_t DecodeLong(uint32_t bits) const;
  uint32_t EntryOf(uint32_t symbol, uint32_t length) const {
    return (info != nullptr ? info[symbol] : symbol << 8) + length;
  }
  uint32_t SymbolAt(uint32_t length, uint32_t bits) const {
    uint32_t index = firstPos[length] + ((bits - limit[length - 1]) >> (16 - length));
    return index < symbolCount ? symbols[index] : symbols[0];
  }
};
