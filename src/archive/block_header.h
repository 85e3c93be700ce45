#pragma once
// The block format: block types and flags, the marker, and the records a
// block header is decoded into.
#include "platform/date_time.h"
#include "platform/memory.h"
#include "platform/types.h"

// Block types.
constexpr uint8_t kMainBlock = 0x73;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kOldComment = 0x75;
constexpr uint8_t kVerifyBlock = 0x76;
constexpr uint8_t kVerifyBlock2 = 0x79;
constexpr uint8_t kSubBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;

// Main header flags.
constexpr uint16_t kMainOldComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNaming = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainCipherVersion = 0x0200;

// File and sub-block header flags.
constexpr uint16_t kFileContinuedFromPrev = 0x0001;
constexpr uint16_t kFileContinuesInNext = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileTrailingBytes = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDirectoryMask = 0x00E0;
constexpr uint16_t kFileLargeSizes = 0x0100;
constexpr uint16_t kFileUnicodeName = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileVersioned = 0x0800;
constexpr uint16_t kFileTimeRecord = 0x1000;
constexpr uint16_t kBlockHasExtraSize = 0x8000;

// End block flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndArchiveCrc = 0x0002;
constexpr uint16_t kEndZeroCheck = 0x0004;
constexpr uint16_t kEndVolumeIndex = 0x0008;

// "Vek!" 1A 07 00. The stub carries this reader, and the marker scan must
// not find a copy of the marker in the stub's own image before the appended
// archive: so the seven bytes are compared one by one and never stored
// together (the tests check the built stub).
inline bool IsMarker(const uint8_t* p) {
  return p[0] == 'V' && p[1] == 'e' && p[2] == 'k' && p[3] == '!' && p[4] == 0x1A && p[5] == 0x07 &&
         p[6] == 0x00;
}

struct BlockHeader {
  uint16_t headerCrc = 0;
  uint8_t blockType = 0;
  uint16_t blockFlags = 0;
  uint16_t headerSize = 0;
};

struct MainHeader : BlockHeader {
  uint8_t cipherVersion = 0;
};

struct FileEntry : BlockHeader {
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t hostSystem = 0;
  uint32_t contentCrc = 0;
  uint32_t dosModTime = 0;
  uint8_t methodVersion = 0;
  uint8_t methodCode = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;
  char name[kNameSize] = {};        // OEM code page inside the reader
  wchar16 wideName[kNameSize] = {};
  GrowArray<uint8_t> extraData;     // sub-blocks only
  uint8_t salt[8] = {};
  DateTime modTime, createTime, accessTime, archiveTime;
};

inline bool IsDirectoryEntry(const FileEntry& entry) {
  return (entry.blockFlags & kFileDirectoryMask) == kFileDirectoryMask;
}
