/*
 * Builds the byte images of the archive's blocks. StartBlock writes the check field, type, flags
 * and a size field, leaving check and size as zeros. The builders then append their fields, and
 * Seal writes the real size followed by the check value, which covers the size. Headers longer
 * than 65535 bytes throw std::length_error.
 */
#include "block_format.h"

#include <stdexcept>

#include "platform/crc32.h"

namespace vekpack {

uint16_t HeaderCheck(const Bytes& header) {
  // Headers of two bytes or fewer have nothing after the check field and get 0.
  if (header.size() <= 2) return 0;
  uint32_t crc = ~Crc32Update(0xFFFFFFFF, header.data() + 2, header.size() - 2);
  return uint16_t(crc & 0xFFFF);
}

namespace {

// Fills in headerSize (offset 5) and the check value (offset 0).
void Seal(Bytes& h, bool breakCheck) {
  if (h.size() > 0xFFFF) throw std::length_error("block header longer than 65535 bytes");
  // The size sits at offset 5, after the 2-byte check, the type byte and the 2-byte flags.
  h[5] = uint8_t(h.size());
  h[6] = uint8_t(h.size() >> 8);
  // The check is computed only after the size is written, because the size is part of the checked
  // range.
  uint16_t check = HeaderCheck(h);
  // XOR with a non-zero constant always changes the value, so a broken check can never match by
  // chance.
  if (breakCheck) check ^= 0x5A5A;
  h[0] = uint8_t(check);
  h[1] = uint8_t(check >> 8);
}

Bytes StartBlock(uint8_t type, uint16_t flags) {
  Bytes h;
  Put16(h, 0);  // check value, sealed last
  h.push_back(type);
  Put16(h, flags);
  Put16(h, 0);  // size, sealed last
  return h;
}

}  // namespace

Bytes BuildArchiveStart(uint16_t flags, bool breakHeaderCheck, int cipherVersion) {
  if (cipherVersion >= 0) flags |= kMainCipherVersionFlag;
  Bytes main = StartBlock(kTypeMain, flags);
  Put16(main, 0);  // reserved
  Put32(main, 0);  // reserved
  if (cipherVersion >= 0) main.push_back(uint8_t(cipherVersion));
  Seal(main, breakHeaderCheck);
  Bytes out;
  // The 7-byte marker comes before the main header, which is 13 bytes, or 14 with the cipher
  // version.
  out.reserve(7 + main.size());
  for (uint8_t b : kArchiveMarker) out.push_back(b);
  for (uint8_t b : main) out.push_back(b);
  return out;
}

bool NeedsLargeSizes(uint64_t packedSize, uint64_t unpackedSize) {
  // A packed size of exactly 0xFFFFFFFF still fits, while an unpacked size of 0xFFFFFFFF already
  // needs the high halves.
  return packedSize > 0xFFFFFFFFu || unpackedSize >= 0xFFFFFFFFu;
}

Bytes BuildEntryHeader(const EntryHeader& e) {
  bool large = e.forceLargeSizes || NeedsLargeSizes(e.packedSize, e.unpackedSize);
  // The builder recomputes these three flags from the fields, so caller bits can never disagree
  // with the header.
  uint16_t flags = e.flags & ~(kLargeSizesFlag | kTimeRecordFlag | kSaltFlag);
  if (large) flags |= kLargeSizesFlag;
  if (!e.salt.empty()) flags |= kSaltFlag;
  if (!e.timeRecord.empty()) flags |= kTimeRecordFlag;
  // The name length is checked before any bytes are written, since it must fit the 16-bit field.
  if (e.nameField.size() > 0xFFFF) throw std::length_error("name field longer than 65535 bytes");

  Bytes h = StartBlock(e.blockType, flags);
  // Only the low halves go here; the high halves follow at 604 when the large-sizes flag is set.
  Put32(h, uint32_t(e.packedSize));
  Put32(h, uint32_t(e.unpackedSize));
  h.push_back(e.hostSystem);
  Put32(h, e.contentCrc);
  Put32(h, e.dosTime);
  h.push_back(e.methodVersion);
  h.push_back(e.methodCode);
  Put16(h, uint32_t(e.nameField.size()));
  Put32(h, e.attributes);
  // Fixed fields end here at 32 bytes (7 + 25), or at 40 with the high halves, matching
  // kFileHeaderBase and kFileHeaderLarge.
  if (large) {
    Put32(h, uint32_t(e.packedSize >> 32));
    Put32(h, uint32_t(e.unpackedSize >> 32));
  }
  h.insert(h.end(), e.nameField.begin(), e.nameField.end());
  // Extra data is written only for sub-blocks and is ignored for file blocks. The tail order is
  // name, extra data, salt, time record.
  if (e.blockType == kTypeSub) h.insert(h.end(), e.extraData.begin(), e.extraData.end());
  h.insert(h.end(), e.salt.begin(), e.salt.end());
  h.insert(h.end(), e.timeRecord.begin(), e.timeRecord.end());
  Seal(h, e.breakHeaderCheck);
  return h;
}

// The end block is only the 7-byte common start, with no fields.
Bytes BuildEndBlock() {
  Bytes h = StartBlock(kTypeEnd, 0);
  Seal(h, false);
  return h;
}

}  // namespace vekpack
