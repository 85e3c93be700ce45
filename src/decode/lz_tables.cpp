// Block headers: the code tables of an LZ block, or the start of a PPM one,
// and the bits that end a block.
#include "decode/lz_decoder.h"

bool LzDecoder::ReadCodeTables() {
  BitReader& in = input;
  // The bit-length header needs up to 22 bytes without a further check.
  if (in.bytePos > in.dataEnd - 25 && !in.Refill()) return false;
  in.AlignToByte();
  uint32_t header = in.Peek16();
  if (header & 0x8000) {
    ppmBlock = true;
    return ReadPpmHeader();
  }
  ppmBlock = false;
  lowDistPrev = 0;
  lowDistRepeat = 0;
  // Without the delta bit the lengths are absolute.
  if ((header & 0x4000) == 0) memset(oldLengths, 0, sizeof(oldLengths));
  in.SkipBits(2);

  uint8_t bitLengths[kBitLengthSymbols];
  for (uint32_t i = 0; i < kBitLengthSymbols;) {
    uint32_t length = in.ReadBits(4);
    if (length != 15) {
      bitLengths[i++] = static_cast<uint8_t>(length);
      continue;
    }
    uint32_t zeros = in.ReadBits(4);
    if (zeros == 0) {
      bitLengths[i++] = 15;
      continue;
    }
    for (zeros += 2; zeros > 0 && i < kBitLengthSymbols; zeros--) bitLengths[i++] = 0;
  }
  bitLengthTable.Build(bitLengths, kBitLengthSymbols);

  uint8_t lengths[kTableLengths];
  for (uint32_t i = 0; i < kTableLengths;) {
    if (in.bytePos > in.dataEnd - 5 && !in.Refill()) return false;
    uint32_t symbol = bitLengthTable.Decode(in);
    if (symbol < 16) {
      lengths[i] = static_cast<uint8_t>((symbol + oldLengths[i]) & 15);
      i++;
      continue;
    }
    uint32_t run;
    if (symbol == 16 || symbol == 18) {
      run = in.ReadBits(3) + 3;
    } else {
      run = in.ReadBits(7) + 11;
    }
    uint8_t value = 0;
    if (symbol < 18) {
      // A repeat needs a length before it; well-formed data never starts
      // with one, so the block is taken as corrupt.
      if (i == 0) return false;
      value = lengths[i - 1];
    }
    for (; run > 0 && i < kTableLengths; run--) lengths[i++] = value;
  }
  tablesValid = true;
  if (in.bytePos > in.dataEnd) return false;

  BuildDecodeTables(lengths);
  memcpy(oldLengths, lengths, sizeof(oldLengths));
  return true;
}

bool LzDecoder::ReadBlockEnd() {
  uint32_t flags = input.Peek16();
  if (flags & 0x8000) {
    // New tables, same file.
    input.SkipBits(1);
    tablesValid = false;
    return ReadCodeTables();
  }
  // End of the file; the second bit tells whether the next solid file must
  // start with new tables.
  input.SkipBits(2);
  tablesValid = (flags & 0x4000) == 0;
  return false;
}
