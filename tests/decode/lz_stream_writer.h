#pragma once
// Hand-built packed streams for the decoder tests: an MSB-first bit writer,
// canonical codes from code lengths, and a writer for LZ symbols that keeps
// the few pieces of state an encoder must mirror (low-distance repeats).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// A mistake in a test's own stream, not a decoder fault.
#define WRITER_CHECK(condition)                                  \
  do {                                                           \
    if (!(condition)) {                                          \
      fprintf(stderr, "stream writer: %s fails\n", #condition); \
      abort();                                                   \
    }                                                            \
  } while (0)

class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) Bit((value >> i) & 1);
  }
  void Bit(uint32_t bit) {
    if (bitCount % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= static_cast<uint8_t>(0x80 >> (bitCount % 8));
    bitCount++;
  }
  void AlignToByte() {
    while (bitCount % 8 != 0) Bit(0);
  }
  std::vector<uint8_t> bytes;
  size_t bitCount = 0;
};

struct Code {
  uint32_t bits = 0;
  int length = 0;
};

// Codes in canonical order: by length, then by symbol.
inline std::vector<Code> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  int count[16] = {};
  for (uint8_t l : lengths) count[l & 15]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len < 16; len++) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<Code> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++) {
    int len = lengths[s] & 15;
    if (len != 0) codes[s] = {next[len]++, len};
  }
  return codes;
}

constexpr uint32_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr int kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr int kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistSlot {
  uint32_t base;
  int bits;
};
inline std::vector<DistSlot> DistSlots() {
  const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  std::vector<DistSlot> slots;
  uint32_t base = 0;
  for (int b = 0; b < 19; b++) {
    for (int i = 0; i < counts[b]; i++) {
      slots.push_back({base, b});
      base += 1u << b;
    }
  }
  return slots;
}

class LzStreamWriter {
 public:
  static constexpr size_t kMain = 299, kDist = 60, kLow = 17, kRep = 28, kAll = 404;

  // Every symbol of every table coded, with fixed lengths; each bit-length
  // symbol gets 5 bits.
  static std::vector<uint8_t> FlatLengths() {
    std::vector<uint8_t> l(kAll);
    for (size_t i = 0; i < kAll; i++) l[i] = i < kMain ? 9 : i < kMain + kDist ? 6 : 5;
    return l;
  }

  // A block header with absolute lengths (or deltas to the previous set),
  // each length written as a plain bit-length symbol.
  void Tables(const std::vector<uint8_t>& lengths, bool delta = false) {
    TableHeader(delta, std::vector<uint8_t>(20, 5));
    for (size_t i = 0; i < kAll; i++) LengthSymbol(delta ? (lengths[i] - old[i]) & 15 : lengths[i]);
    Adopt(lengths);
  }
  // The start of a header: alignment, kind bits and the 20 bit-length code
  // lengths (written plainly, each in 4 bits, 15 as 15 then 0).
  void TableHeader(bool delta, const std::vector<uint8_t>& bitLengths) {
    out.AlignToByte();
    out.Bit(0);
    out.Bit(delta ? 1 : 0);
    for (uint8_t l : bitLengths) {
      out.Bits(l, 4);
      if (l == 15) out.Bits(0, 4);
    }
    bitLengthCodes = CanonicalCodes(bitLengths);
  }
  void LengthSymbol(uint32_t symbol, uint32_t extra = 0, int extraBits = 0) {
    Put(bitLengthCodes[symbol]);
    out.Bits(extra, extraBits);
  }
  // Makes lengths the current code set (after its symbols were written).
  void Adopt(const std::vector<uint8_t>& lengths) {
    old = lengths;
    std::vector<uint8_t> part(lengths.begin(), lengths.begin() + kMain);
    mainCodes = CanonicalCodes(part);
    part.assign(lengths.begin() + kMain, lengths.begin() + kMain + kDist);
    distCodes = CanonicalCodes(part);
    part.assign(lengths.begin() + kMain + kDist, lengths.begin() + kMain + kDist + kLow);
    lowCodes = CanonicalCodes(part);
    part.assign(lengths.begin() + kMain + kDist + kLow, lengths.end());
    repCodes = CanonicalCodes(part);
    lowPrev = 0;
    lowRepeat = 0;
  }

  void Main(uint32_t symbol) { Put(mainCodes.at(symbol)); }
  void Literal(uint8_t byte) { Main(byte); }
  void Literals(std::string_view text) {
    for (char c : text) Literal(static_cast<uint8_t>(c));
  }

  // Main symbols 271..298; the length is the one the match copies (with
  // the bonus of far distances). lowRepeat asks for low-distance symbol 16.
  void LongMatch(uint32_t length, uint32_t distance, bool useLowRepeat = false) {
    uint32_t base = length - 3 - (distance >= 0x2000) - (distance >= 0x40000);
    int lslot = LengthSlot(base);
    Main(271 + lslot);
    out.Bits(base - kLengthBase[lslot], kLengthBits[lslot]);
    static const std::vector<DistSlot> slots = DistSlots();
    int dslot = 59;
    while (slots[dslot].base > distance - 1) dslot--;
    uint32_t extra = distance - 1 - slots[dslot].base;
    int b = slots[dslot].bits;
    Put(distCodes.at(dslot));
    if (dslot > 9) {
      if (b > 4) out.Bits(extra >> 4, b - 4);
      uint32_t low = extra & 15;
      if (lowRepeat > 0) {
        WRITER_CHECK(low == lowPrev);
        lowRepeat--;
      } else if (useLowRepeat) {
        WRITER_CHECK(low == lowPrev);
        Put(lowCodes.at(16));
        lowRepeat = 15;
      } else {
        Put(lowCodes.at(low));
        lowPrev = low;
      }
    } else {
      out.Bits(extra, b);
    }
  }
  // Main symbols 259..262: recent distance k, length 2..257.
  void RepMatch(int k, uint32_t length) {
    Main(259 + k);
    int slot = LengthSlot(length - 2);
    Put(repCodes.at(slot));
    out.Bits(length - 2 - kLengthBase[slot], kLengthBits[slot]);
  }
  // Main symbols 263..270: length 2 at distance 1..256.
  void ShortMatch(uint32_t distance) {
    int k = 7;
    while (kShortDistBase[k] > distance - 1) k--;
    Main(263 + k);
    out.Bits(distance - 1 - kShortDistBase[k], kShortDistBits[k]);
  }
  void RepeatLast() { Main(258); }
  // Symbol 256 then 0 and the new-tables bit: the end of the file.
  void EndOfFile(bool newTables) {
    Main(256);
    out.Bit(0);
    out.Bit(newTables ? 1 : 0);
  }
  // Symbol 256 then 1: another table set follows in the same file.
  void NewBlock() {
    Main(256);
    out.Bit(1);
  }
  std::vector<uint8_t> Finish() {
    out.AlignToByte();
    return out.bytes;
  }

  BitWriter out;
  std::vector<Code> bitLengthCodes, mainCodes, distCodes, lowCodes, repCodes;
  std::vector<uint8_t> old = std::vector<uint8_t>(kAll, 0);
  uint32_t lowPrev = 0;
  int lowRepeat = 0;

 private:
  void Put(const Code& code) {
    WRITER_CHECK(code.length != 0);
    out.Bits(code.bits, code.length);
  }
  static int LengthSlot(uint32_t value) {
    int slot = 27;
    while (kLengthBase[slot] > value) slot--;
    WRITER_CHECK(value - kLengthBase[slot] < (1u << kLengthBits[slot]));
    return slot;
  }
};
