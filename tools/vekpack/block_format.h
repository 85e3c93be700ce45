#pragma once
// Byte layout of the Vek blocks that the packer writes: the marker, the main
// header, file and sub-block headers, and the end block. Each builder returns
// the finished header bytes with their check value filled in.
#include <cstdint>
#include <string>
#include <vector>

namespace vekpack {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kArchiveMarker[7] = {'V', 'e', 'k', '!', 0x1A, 0x07, 0x00};

constexpr uint8_t kTypeMain = 0x73;
constexpr uint8_t kTypeFile = 0x74;
constexpr uint8_t kTypeSub = 0x7A;
constexpr uint8_t kTypeEnd = 0x7B;

constexpr uint16_t kMainSolidFlag = 0x0008;
constexpr uint16_t kMainEncryptedHeadersFlag = 0x0080;
constexpr uint16_t kMainCipherVersionFlag = 0x0200;

constexpr uint16_t kEncryptedFlag = 0x0004;
constexpr uint16_t kSolidEntryFlag = 0x0010;
constexpr uint16_t kFolderFlags = 0x00E0;
constexpr uint16_t kLargeSizesFlag = 0x0100;
constexpr uint16_t kUnicodeNameFlag = 0x0200;
constexpr uint16_t kSaltFlag = 0x0400;
constexpr uint16_t kTimeRecordFlag = 0x1000;

constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kDefaultMethodVersion = 29;

constexpr uint32_t kAttrReadOnlyBit = 0x01;
constexpr uint32_t kAttrFolderBit = 0x10;
constexpr uint32_t kAttrArchiveBit = 0x20;

// Fixed part of a file header without and with the high size halves.
constexpr size_t kFileHeaderBase = 32;
constexpr size_t kFileHeaderLarge = 40;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Low 16 bits of the CRC-32 over everything after the check field.
uint16_t HeaderCheck(const Bytes& header);

// Fields of a FileBlock or SubBlock header.
struct EntryHeader {
  uint8_t blockType = kTypeFile;
  uint16_t flags = 0;               // kLargeSizesFlag is added when needed
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = kHostWindows;
  uint32_t contentCrc = 0;
  uint32_t dosTime = 0;
  uint8_t methodVersion = kDefaultMethodVersion;
  uint8_t methodCode = kMethodStored;
  uint32_t attributes = 0;
  Bytes nameField;
  Bytes extraData;                  // sub-blocks only
  Bytes salt;                       // 8 bytes, or empty: no salt
  Bytes timeRecord;                 // empty: no time record
  bool forceLargeSizes = false;     // write the high halves even when 0
  bool breakHeaderCheck = false;    // test fixtures: store a wrong check value
};

// The marker plus the main header; `flags` are the archive-wide switches.
// A cipherVersion of 0 or more is stored (with its flag).
Bytes BuildArchiveStart(uint16_t flags, bool breakHeaderCheck = false, int cipherVersion = -1);
// Whether the sizes need the high halves (an unpacked size of 0xFFFFFFFF
// would otherwise read as "size not stored").
bool NeedsLargeSizes(uint64_t packedSize, uint64_t unpackedSize);
Bytes BuildEntryHeader(const EntryHeader& h);
Bytes BuildEndBlock();

}  // namespace vekpack
