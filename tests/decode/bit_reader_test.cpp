/*
 * Tests the bit reader in two setups. One reader is loaded from a fixed array: it reads most
 * significant bit first through bytePos and bitPos, and it keeps returning zeros once the data
 * runs out. The other reader is fed by a memory DataPipe: Refill keeps up to kBufferSize bytes and
 * sets refillMark 30 bytes below dataEnd. The fixture fills the whole buffer from a pseudo-random
 * pattern, so each expected byte can be traced back to data by its offset.
 */
#include "decode/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "extract/data_pipe.h"

namespace {

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (auto& b : data) {
    // A fixed-seed linear congruential step gives the same bytes on every run, so buffer contents
    // can be compared with data by index.
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

TEST(BitReader, PeekReadSkipAndAlign) {
  BitReader reader;
  const uint8_t bytes[] = {0b10110011, 0b01011100, 0b11110000, 0x00};
  reader.Load(bytes, 4);
  EXPECT_EQ(reader.Peek16(), 0b1011001101011100u);
  reader.SkipBits(5);
  // The 3 unconsumed low bits of the first byte, all of the second and the
  // top 5 bits of the third.
  EXPECT_EQ(reader.Peek16(), 0b011'01011100'11110u);
  EXPECT_EQ(reader.ReadBits(3), 0b011u);
  EXPECT_EQ(reader.bytePos, 1);
  EXPECT_EQ(reader.bitPos, 0);
  EXPECT_EQ(reader.ReadBits(16), 0b0101110011110000u);
  reader.SkipBits(1);
  // The reads so far total 5 + 3 + 16 + 1 = 25 bits, which is byte 3 at bit 1, so aligning moves
  // to byte 4.
  reader.AlignToByte();
  EXPECT_EQ(reader.bytePos, 4);
  EXPECT_EQ(reader.bitPos, 0);
  reader.AlignToByte();
  EXPECT_EQ(reader.bytePos, 4);
}

TEST(BitReader, PrivateReaderFarPastItsDataReadsZeros) {
  BitReader reader;
  const uint8_t bytes[] = {0xFF, 0xFF};
  reader.Load(bytes, 2);
  for (int i = 0; i < 5000; i++) reader.SkipBits(16);
  EXPECT_EQ(reader.Peek16(), 0u);
  EXPECT_EQ(reader.ReadBits(16), 0u);
}

class BitReaderRefill : public ::testing::Test {
 protected:
  void SetUp() override {
    pipe.showProgress = false;
    pipe.SetMemoryInput(data.data(), data.size());
    ASSERT_TRUE(reader.Refill());
    ASSERT_EQ(reader.dataEnd, BitReader::kBufferSize);
    ASSERT_EQ(reader.refillMark, BitReader::kBufferSize - 30);
  }
  std::vector<uint8_t> data = Pattern(100000);
  DataPipe pipe;
  BitReader reader{&pipe};
};

TEST_F(BitReaderRefill, MovesTheTailOnlyPastHalfTheBuffer) {
  reader.bytePos = 16384;
  // At exactly half the buffer consumed, the tail is not moved and the full buffer has no room to
  // read into.
  ASSERT_TRUE(reader.Refill());
  EXPECT_EQ(reader.bytePos, 16384);
  EXPECT_EQ(reader.dataEnd, 32768);
  EXPECT_EQ(reader.buffer[16384], data[16384]);

  reader.bytePos = 16385;
  reader.bitPos = 3;
  ASSERT_TRUE(reader.Refill());
  EXPECT_EQ(reader.bytePos, 0);
  EXPECT_EQ(reader.bitPos, 3);
  // 16383 bytes moved down, then 16385 free bytes asked for in whole
  // 16-byte blocks.
  EXPECT_EQ(reader.dataEnd, 16383 + 16384);
  EXPECT_EQ(reader.refillMark, reader.dataEnd - 30);
  // The moved tail starts with the first unread byte, 16385, and new reading resumes at 32768,
  // right after the old buffer end.
  EXPECT_EQ(reader.buffer[0], data[16385]);
  EXPECT_EQ(reader.buffer[16382], data[32767]);
  EXPECT_EQ(reader.buffer[16383], data[32768]);
  EXPECT_EQ(reader.buffer[reader.dataEnd - 1], data[16385 + reader.dataEnd - 1]);
}

TEST_F(BitReaderRefill, EndOfDataIsNoFailureButAnOverrunIs) {
  pipe.packedRemaining = 0;
  reader.bytePos = reader.dataEnd;
  // When the pipe is empty and every byte is consumed, Refill empties the buffer and still
  // succeeds.
  EXPECT_TRUE(reader.Refill());
  EXPECT_EQ(reader.bytePos, 0);
  EXPECT_EQ(reader.dataEnd, 0);

  reader.bytePos = 1;
  reader.bitPos = 2;
  EXPECT_FALSE(reader.Refill());
  EXPECT_EQ(reader.bytePos, 1);
  EXPECT_EQ(reader.bitPos, 2);
  EXPECT_EQ(reader.dataEnd, 0);
}

TEST_F(BitReaderRefill, ReadByteRefillsOnlyPast32738) {
  reader.bytePos = 32738;
  // refillMark is 32768 - 30 = 32738, and ReadByte refills only once bytePos is beyond it.
  EXPECT_EQ(reader.ReadByte(), data[32738]);
  EXPECT_EQ(reader.bytePos, 32739);
  EXPECT_EQ(reader.dataEnd, 32768);
  // At 32739, Refill moves the 29-byte tail down and asks for 32739 free bytes, rounded down to
  // 32736 in 16-byte blocks. This read then takes buffer[0], which leaves bytePos at 1.
  EXPECT_EQ(reader.ReadByte(), data[32739]);
  EXPECT_EQ(reader.bytePos, 1);
  EXPECT_EQ(reader.dataEnd, 29 + 32736);
}

TEST_F(BitReaderRefill, ReadByteAfterTheDataNeverLeavesTheBuffer) {
  pipe.packedRemaining = 0;
  reader.bytePos = 32700;
  for (int i = 0; i < 100000; i++) reader.ReadByte();
  EXPECT_GT(reader.bytePos, reader.dataEnd);
  EXPECT_EQ(reader.ReadByte(), 0);
}

}  // namespace
