#include "decode/huffman_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The table and the decode step written the plain way: a limit search over
// 15 bits, no lookup table. The decoder's table must agree with it for
// every input, whatever the lengths.
struct PlainTable {
  uint32_t limit[16] = {};
  uint32_t firstPos[16] = {};
  std::vector<uint32_t> symbols;

  explicit PlainTable(const std::vector<uint8_t>& lengths) : symbols(lengths.size(), 0) {
    uint32_t count[16] = {};
    for (uint8_t l : lengths) count[l & 15]++;
    count[0] = 0;
    uint32_t n = 0;
    for (int len = 1; len < 16; len++) {
      n = 2 * (n + count[len]);
      limit[len] = std::min<uint32_t>(n << (15 - len), 65535);
      firstPos[len] = firstPos[len - 1] + count[len - 1];
    }
    uint32_t next[16];
    std::copy(firstPos, firstPos + 16, next);
    for (size_t s = 0; s < lengths.size(); s++) {
      if (lengths[s] & 15) symbols[next[lengths[s] & 15]++] = static_cast<uint32_t>(s);
    }
  }
  uint32_t Decode(uint32_t peek, uint32_t* used) const {
    uint32_t v = peek & 0xFFFE;
    uint32_t len = 15;
    for (uint32_t l = 1; l < 15; l++) {
      if (v < limit[l]) {
        len = l;
        break;
      }
    }
    *used = len;
    uint32_t index = firstPos[len] + ((v - limit[len - 1]) >> (16 - len));
    if (index >= symbols.size()) index = 0;
    return symbols[index];
  }
};

// Decodes every 16-bit input through a BitReader and compares symbol and
// consumed bits with the plain decode.
void ExpectSameAsPlain(const std::vector<uint8_t>& lengths) {
  HuffmanTable table;
  table.Build(lengths.data(), static_cast<uint32_t>(lengths.size()));
  PlainTable plain(lengths);
  BitReader reader;
  for (uint32_t v = 0; v < 65536; v++) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    reader.Load(bytes, 2);
    uint32_t used;
    uint32_t expected = plain.Decode(v, &used);
    uint32_t symbol = table.Decode(reader);
    ASSERT_EQ(symbol, expected) << "input " << v;
    ASSERT_EQ(static_cast<uint32_t>(reader.bytePos * 8 + reader.bitPos), used) << "input " << v;
  }
}

TEST(HuffmanTable, AllZeroLengthsConsume15BitsForSymbol0) {
  std::vector<uint8_t> lengths(299, 0);
  HuffmanTable table;
  table.Build(lengths.data(), 299);
  for (int l = 0; l < 16; l++) EXPECT_EQ(table.limit[l], 0u);
  const uint8_t bytes[] = {0xA5, 0x5A, 0xFF};
  BitReader reader;
  reader.Load(bytes, 3);
  EXPECT_EQ(table.Decode(reader), 0u);
  EXPECT_EQ(reader.bytePos * 8 + reader.bitPos, 15);
  ExpectSameAsPlain(lengths);
}

TEST(HuffmanTable, SingleSymbolOfLengthOne) {
  std::vector<uint8_t> lengths(20, 0);
  lengths[7] = 1;
  HuffmanTable table;
  table.Build(lengths.data(), 20);
  for (int l = 1; l < 16; l++) EXPECT_EQ(table.limit[l], 32768u);

  struct Case {
    uint32_t input;
    uint32_t symbol;
    int used;
  } cases[] = {
      {0x0000, 7, 1},
      {0x7FFF, 7, 1},
      {0x8000, 0, 15},            // index 1: the zero-filled rest of the list
      {0x8000 + 2 * 18, 0, 15},   // index 19, the last one
      {0x8000 + 2 * 19, 7, 15},   // index 20 falls back to index 0
      {0xFFFF, 7, 15},
  };
  for (const Case& c : cases) {
    const uint8_t bytes[] = {static_cast<uint8_t>(c.input >> 8), static_cast<uint8_t>(c.input)};
    BitReader reader;
    reader.Load(bytes, 2);
    EXPECT_EQ(table.Decode(reader), c.symbol) << c.input;
    EXPECT_EQ(reader.bytePos * 8 + reader.bitPos, c.used) << c.input;
  }
  ExpectSameAsPlain(lengths);
}

TEST(HuffmanTable, LengthsUseOnlyTheirLowFourBits) {
  std::vector<uint8_t> high = {0x12, 0x22, 0xF3, 0x03, 0x10};
  std::vector<uint8_t> low = {2, 2, 3, 3, 0};
  HuffmanTable a, b;
  a.Build(high.data(), 5);
  b.Build(low.data(), 5);
  for (int l = 0; l < 16; l++) EXPECT_EQ(a.limit[l], b.limit[l]);
  ExpectSameAsPlain(high);
}

TEST(HuffmanTable, MatchesThePlainDecodeForAnyLengths) {
  std::mt19937 random(2024);
  const uint32_t sizes[] = {299, 60, 17, 28, 20};
  for (int round = 0; round < 60; round++) {
    uint32_t size = sizes[round % 5];
    std::vector<uint8_t> lengths(size);
    switch (round % 4) {
      case 0:  // any lengths: mostly over-subscribed
        for (auto& l : lengths) l = static_cast<uint8_t>(random() % 16);
        break;
      case 1:  // sparse and long: incomplete, many codes past the lookup
        for (auto& l : lengths) l = random() % 3 == 0 ? static_cast<uint8_t>(9 + random() % 7) : 0;
        break;
      case 2: {  // a complete code from a random tree
        // Lengths of a Kraft-complete code: split the symbols by halving.
        std::vector<std::pair<uint32_t, uint32_t>> stack = {{0, size}};
        std::vector<uint8_t> depth(size, 0);
        while (!stack.empty()) {
          auto [lo, hi] = stack.back();
          stack.pop_back();
          if (hi - lo < 2) continue;
          uint32_t mid = lo + 1 + random() % (hi - lo - 1);
          for (uint32_t i = lo; i < hi; i++) depth[i]++;
          stack.push_back({lo, mid});
          stack.push_back({mid, hi});
        }
        for (uint32_t i = 0; i < size; i++) lengths[i] = depth[i] > 15 ? 15 : depth[i];
        break;
      }
      default:  // one or two codes only
        lengths[random() % size] = static_cast<uint8_t>(1 + random() % 15);
        lengths[random() % size] = static_cast<uint8_t>(1 + random() % 15);
        break;
    }
    ExpectSameAsPlain(lengths);
  }
}

}  // namespace
