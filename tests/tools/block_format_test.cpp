/*
 * Checks the exact bytes that the packer writes for the archive start, the end block and the file
 * and folder headers, against hex strings whose check values were computed separately. `Hex` turns
 * those strings into `Bytes` for comparing them whole. The tests also check that a deliberately
 * broken start differs from the good one only in its check value, and when an entry needs the
 * large size fields.
 */
#include "vekpack/block_format.h"

#include <gtest/gtest.h>

#include "vekpack/entry_time.h"

using namespace vekpack;

namespace {

// Expected bytes, check values included, computed with python3's zlib.crc32.
Bytes Hex(const char* hex) {
  Bytes b;
  // Two hex digits are read for each byte, and a trailing odd digit is ignored.
  for (const char* p = hex; p[0] && p[1]; p += 2) b.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
  return b;
}

TEST(BlockFormat, MainAndEndBlocks) {
  Bytes start = BuildArchiveStart(0);
  EXPECT_EQ(start, Hex("56656b211a0700" "cf907300000d00000000000000"));
  EXPECT_EQ(BuildArchiveStart(kMainSolidFlag), Hex("56656b211a0700" "3bd07308000d00000000000000"));
  EXPECT_EQ(BuildEndBlock(), Hex("04b07b00000700"));
  // The broken start differs from the good one only in the two check bytes at offsets 7 and 8, and
  // every byte from offset 9 on is the same.
  Bytes broken = BuildArchiveStart(0, true);
  EXPECT_NE(broken[7] | broken[8] << 8, 0x90cf);
  EXPECT_EQ(Bytes(broken.begin() + 9, broken.end()), Bytes(start.begin() + 9, start.end()));
}

TEST(BlockFormat, FileHeaders) {
  EntryHeader h;
  h.packedSize = h.unpackedSize = 5;
  h.contentCrc = 0x3610a686;  // "hello"
  h.dosTime = DosDateTime(2021, 5, 6, 7, 8, 9);
  h.attributes = kAttrArchiveBit;
  h.nameField = {'a', '.', 't', 'x', 't'};
  h.timeRecord = BuildTimeRecord(true, 1234567);
  EXPECT_EQ(BuildEntryHeader(h),
            Hex("6a977400102a0005000000050000000286a610360439a6521d30050020000000"
                "612e74787400f087d612"));

  EntryHeader d;
  d.flags = kFolderFlags;
  // Sizes above 32 bits make this folder header carry the large size fields.
  d.packedSize = 0x100000000ull;
  d.unpackedSize = 0x200000000ull;
  d.dosTime = h.dosTime;
  d.attributes = kAttrFolderBit;
  d.nameField = {'d', 'i', 'r'};
  EXPECT_EQ(BuildEntryHeader(d),
            Hex("819274e0012b00000000000000000002000000000439a6521d300300100000000100000002000000646972"));

  // 0xFFFFFFFF in the low half alone would read as "size not stored".
  EXPECT_FALSE(NeedsLargeSizes(5, 0xFFFFFFFEu));
  EXPECT_TRUE(NeedsLargeSizes(5, 0xFFFFFFFFu));
  EXPECT_TRUE(NeedsLargeSizes(0x100000000ull, 5));
  h.unpackedSize = 0xFFFFFFFFu;
  Bytes large = BuildEntryHeader(h);
  EXPECT_EQ(large[3] | large[4] << 8, 0x1100);
  // The large header is followed by the 5-byte name and the 5-byte time record built above.
  EXPECT_EQ(large.size(), kFileHeaderLarge + 5 + 5);
}

}  // namespace
