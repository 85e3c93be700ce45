// The archive comment: arbitrary bytes become the data of a "CMT"
// sub-block in an otherwise valid archive, so that every input reaches the
// unpacking (stored or LZ, plain or encrypted with a stand-in cipher), the
// CRC check and the UTF-16 conversion, instead of dying at the header
// check. The first 9 bytes steer the wrapping:
//   byte 0: 0x01 UTF-16 text, 0x02 packed (0x04: method version 36, else
//           29), 0x08 encrypted (0x10 with a salt), 0x20 the right CRC of
//           the data (stored data only; else bytes 5-8), 0x40 continued in
//           a next volume that is not there, 0x80 the declared size gets the
//           top bit (stored data only: far beyond the data)
//   bytes 1-4: declared unpacked size (24 bits kept for packed data)
//   bytes 5-8: the data CRC stored in the header
// Aborts when the text is longer than the sub-block can give or the
// reader's position moves while its file stays open.
// fuzz-core: memory
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "decode/lz_decoder.h"
#include "fuzz_support.h"

using fuzz::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t control = data[0];
  uint32_t declared = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  uint32_t storedCrc = uint32_t(data[5]) | uint32_t(data[6]) << 8 | uint32_t(data[7]) << 16 | uint32_t(data[8]) << 24;
  data += 9;
  size -= 9;
  const bool unicode = control & 0x01, packed = control & 0x02, encrypted = control & 0x08;
  if (packed) {
    // Packed output is bounded by its declared size only: keep runs short.
    declared &= 0xFFFFFF;
  } else {
    declared &= 0x7FFFFFFF;
    if (control & 0x80) declared |= 0x80000000u;
    if (control & 0x20) storedCrc = ~Crc32Update(0xFFFFFFFF, data, size);
  }

  uint16_t flags = 0;
  if (encrypted) flags |= kFileEncrypted | ((control & 0x10) ? kFileSalt : 0);
  if (control & 0x40) flags |= kFileContinuesInNext;
  Bytes archive = fuzz::ArchiveStart(0);
  size_t at = archive.size();
  fuzz::Put16(archive, 0);
  archive.push_back(kSubBlock);
  fuzz::Put16(archive, flags);
  fuzz::Put16(archive, 0);
  fuzz::Put32(archive, uint32_t(size));
  fuzz::Put32(archive, declared);
  archive.push_back(2);
  fuzz::Put32(archive, storedCrc);
  fuzz::Put32(archive, 0);
  archive.push_back((control & 0x04) ? 36 : 29);
  archive.push_back(packed ? 0x33 : 0x30);
  fuzz::Put16(archive, 3);
  fuzz::Put32(archive, unicode ? 1 : 0);
  archive.insert(archive.end(), {'C', 'M', 'T'});
  if (flags & kFileSalt) archive.insert(archive.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  fuzz::SealHeader(archive, at);
  archive.insert(archive.end(), data, data + size);
  at = archive.size();
  archive.insert(archive.end(), {0, 0, kEndBlock, 0, 0, 0, 0});
  fuzz::SealHeader(archive, at);

  SetBlockDecryptorMaker(fuzz::MakeXorDecryptor);
  LzDecoder::SetPpmHeapLimit(fuzz::kPpmHeapLimit);
  // Filter programs that loop to the full budget took a tenth of each run.
  LzDecoder::SetFilterStepLimit(2000);
  std::string path = fuzz::WriteInput("comment.vek", archive.data(), archive.size());
  char password[kPasswordSize] = "fuzz";
  ArchiveReader reader(encrypted && (control & 0x20) ? password : nullptr);
  if (!reader.OpenArchive(path.c_str(), nullptr)) fuzz::Fail("comment_fuzz", "archive not opened");
  int64_t before = reader.Tell();
  int32_t closes = reader.closeCount;
  GrowArray<uint8_t> text;
  LoadArchiveComment(reader, text);
  // A volume switch (the data continued) closes and reopens the file: then
  // the old position means nothing.
  if (reader.closeCount == closes && reader.Tell() != before) fuzz::Fail("comment_fuzz", "position moved");
  // Narrow text is at most what was declared; UTF-16 text at most four
  // bytes per unit of it.
  uint64_t limit = unicode ? uint64_t(declared) / 2 * 4 : declared;
  if (uint64_t(text.count) > limit) fuzz::Fail("comment_fuzz", "text longer than the sub-block");
  if (unicode && text.count > 0 && memchr(text.items, 0, size_t(text.count)) != nullptr)
    fuzz::Fail("comment_fuzz", "zero byte inside a converted text");
  return 0;
}
