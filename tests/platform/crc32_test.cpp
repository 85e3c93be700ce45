/*
 * Checks the table-driven CRC-32 against fixed values, its table entries, and a bit-at-a-time
 * reference over every start offset modulo eight and many lengths. Crc32Update takes and returns
 * the raw register, so a caller starts at 0xFFFFFFFF and inverts at the end, as Crc does; that raw
 * form is also what lets two calls chain into the result of one.
 */
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t Crc(const void* data, size_t n) { return ~Crc32Update(0xFFFFFFFF, data, n); }

// Reference form: the reflected CRC-32, shifting one bit at a time with polynomial 0xEDB88320.
uint32_t BytewiseCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc("abc", 3), 0x352441C2u);
  // Values checked with python3 zlib.crc32.
  EXPECT_EQ(Crc("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  // An empty buffer leaves the register unchanged.
  EXPECT_EQ(Crc32Update(0xFFFFFFFF, "", 0), 0xFFFFFFFFu);
}

TEST(Crc32, TableEntries) {
  EXPECT_EQ(crcTable[0], 0u);
  EXPECT_EQ(crcTable[1], 0x77073096u);
  EXPECT_EQ(crcTable[255], 0x2D02EF8Du);
}

// The eight-byte loop must agree with the byte-wise definition for every
// alignment and length, and chained calls with one call over the whole.
TEST(Crc32, AnyAlignmentAndSplitAgree) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 131 + 7);
  // Starts 0 to 8 cover every alignment relative to an eight-byte loop; lengths stepping by 13 mix
  // short tails with several full blocks.
  for (size_t start = 0; start < 9; start++) {
    for (size_t len = 0; len + start <= data.size(); len += 13) {
      ASSERT_EQ(Crc(data.data() + start, len), BytewiseCrc(data.data() + start, len))
          << "start " << start << " len " << len;
    }
  }
  uint32_t whole = Crc32Update(0xFFFFFFFF, data.data(), data.size());
  for (size_t cut = 0; cut <= data.size(); cut += 7) {
    uint32_t c = Crc32Update(0xFFFFFFFF, data.data(), cut);
    // The register from the first part is fed straight into the second call, uninverted.
    c = Crc32Update(c, data.data() + cut, data.size() - cut);
    ASSERT_EQ(c, whole) << "cut " << cut;
  }
}

}  // namespace
