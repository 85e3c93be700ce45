/*
 * Tests DataPipe, which reads a bounded packed entry from its source, writes unpacked bytes to its
 * destination with a running CRC-32 and copies stored entries. Each test feeds it memory input and
 * output through SetMemoryInput and SetMemoryOutput and checks the counters packedRemaining,
 * packedRead and unpackedWritten. Reset and SetDecryption are checked for the fields they set.
 */
#include "extract/data_pipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/crc32.h"

namespace {

// Starts from 0xFFFFFFFF and inverts the result; the pipe keeps the running uninverted value, so
// tests compare against ~unpackedCrc.
uint32_t Crc(const std::string& s) { return ~Crc32Update(0xFFFFFFFF, s.data(), s.size()); }

TEST(DataPipe, ResetGivesInitialState) {
  DataPipe pipe;
  pipe.packedRemaining = 5;
  pipe.testMode = true;
  pipe.decryptMethod = 29;
  // Reset clears the source, destination and counters, restores both CRCs to 0xFFFFFFFF and
  // showProgress to true, and turns off test mode, memory output and decryption.
  pipe.Reset();
  EXPECT_EQ(pipe.source, nullptr);
  EXPECT_EQ(pipe.destination, nullptr);
  EXPECT_EQ(pipe.packedRemaining, 0u);
  EXPECT_EQ(pipe.packedCrc, 0xFFFFFFFFu);
  EXPECT_EQ(pipe.unpackedCrc, 0xFFFFFFFFu);
  EXPECT_TRUE(pipe.showProgress);
  EXPECT_FALSE(pipe.testMode);
  EXPECT_FALSE(pipe.memoryOutput);
  EXPECT_EQ(pipe.decryptMethod, 0);
}

TEST(DataPipe, ReadPackedStaysWithinTheEntry) {
  const std::string data = "0123456789abcdef-tail-not-ours";
  DataPipe pipe;
  // Only 16 of the bytes belong to the entry; ReadPacked must never reach the tail.
  pipe.SetMemoryInput(reinterpret_cast<const uint8_t*>(data.data()), 16);
  uint8_t buffer[64];
  memset(buffer, '#', sizeof(buffer));

  EXPECT_EQ(pipe.ReadPacked(buffer, 0), 0);  // count 0 reads nothing
  EXPECT_EQ(pipe.packedRemaining, 16u);
  EXPECT_EQ(buffer[0], '#');

  EXPECT_EQ(pipe.ReadPacked(buffer, 10), 10);
  // 32 are asked for but only 6 of the entry are left.
  EXPECT_EQ(pipe.ReadPacked(buffer + 10, 32), 6);  // bounded by the entry
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), data.substr(0, 16));
  EXPECT_EQ(buffer[16], '#');
  EXPECT_EQ(pipe.ReadPacked(buffer, 32), 0);  // end of the entry's data
  EXPECT_EQ(pipe.packedRead, 16);
  EXPECT_EQ(pipe.packedRemaining, 0u);
}

TEST(DataPipe, ReadPackedWithoutSourceFails) {
  DataPipe pipe;
  pipe.packedRemaining = 10;
  uint8_t buffer[16];
  // With no source a read fails with -1 even though bytes remain.
  EXPECT_EQ(pipe.ReadPacked(buffer, 16), -1);
}

TEST(DataPipe, MemoryOutputDropsOverflowButCrcCoversIt) {
  uint8_t out[8];
  memset(out, '#', sizeof(out));
  DataPipe pipe;
  pipe.SetMemoryOutput(out, 6);
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("abcd"), 4);
  // A write larger than memoryRemaining is dropped whole, not cut; unpackedWritten and the CRC
  // still count it, so 10 bytes are counted but only 6 stored.
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("efgh"), 4);  // 4 > 2 left: dropped whole
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("ij"), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "abcdij##");
  EXPECT_EQ(pipe.memoryRemaining, 0u);
  EXPECT_EQ(pipe.unpackedWritten, 10);
  EXPECT_EQ(~pipe.unpackedCrc, Crc("abcdefghij"));
}

TEST(DataPipe, SkipModeKeepsNoCrc) {
  uint8_t out[4];
  DataPipe pipe;
  pipe.SetMemoryOutput(out, sizeof(out));
  // In skip mode bytes are counted but the CRC stays at its start value.
  pipe.skipMode = true;
  pipe.WriteUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(pipe.unpackedCrc, 0xFFFFFFFFu);
  EXPECT_EQ(pipe.unpackedWritten, 3);
}

TEST(DataPipe, CopyStored) {
  // A stored entry larger than one 64 KiB chunk, copied whole; then the same
  // data with size 0 (read but nothing written) and with a limit.
  std::string data(150000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 251);
  struct Case {
    int64_t size;
    size_t expected;
  };
  // Size -1 copies everything, 0 reads all and writes nothing, 70000 writes only the first 70000;
  // the packed data is consumed in every case.
  const Case cases[] = {{-1, data.size()}, {static_cast<int64_t>(data.size()), data.size()}, {0, 0}, {70000, 70000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> out(data.size() + 16, 0xEE);
    DataPipe pipe;
    pipe.SetMemoryInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    pipe.SetMemoryOutput(out.data(), out.size());
    pipe.CopyStored(c.size);
    EXPECT_EQ(pipe.packedRemaining, 0u);  // every packed byte is consumed
    EXPECT_EQ(pipe.unpackedWritten, static_cast<int64_t>(c.expected));
    EXPECT_EQ(~pipe.unpackedCrc, Crc(data.substr(0, c.expected)));
    EXPECT_EQ(std::string(out.begin(), out.begin() + c.expected), data.substr(0, c.expected));
    EXPECT_EQ(out[c.expected], 0xEE);
  }
}

TEST(DataPipe, DecryptionNeedsAPassword) {
  DataPipe pipe;
  pipe.SetDecryption(29, "pw", nullptr, false);
  EXPECT_EQ(pipe.decryptMethod, 29);
  // An empty password leaves decryption off, method 0.
  pipe.SetDecryption(29, "", nullptr, false);
  EXPECT_EQ(pipe.decryptMethod, 0);
}

}  // namespace
