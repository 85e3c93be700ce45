#pragma once
// The open archive: finds the marker, walks the blocks and decodes one
// block header at a time into the records below.
#include "archive/block_decryptor.h"
#include "extract/data_pipe.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/text.h"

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

// The marker is searched for within this many bytes after the first 7.
constexpr int32_t kMarkerScanSize = 524288 - 16;
// Headers the block search reads between two runs of the message pump.
constexpr int kHeadersPerPump = 128;

struct ExtractionCommand;
class HeaderBuffer;

class ArchiveReader : public FileHandle {
 public:
  explicit ArchiveReader(ExtractionCommand* command = nullptr);
  ~ArchiveReader() override;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  bool ProbeArchive(bool allowBadMainBlock);
  bool OpenArchive(const char* name, const wchar16* wideName);
  void RequireArchive();
  int ReadNextBlock();
  void SeekToNextBlock();
  int FindBlockOfType(uint8_t type);
  int FindNamedSubBlock(const char* name);
  static bool IsDirectory(const FileEntry& entry) {
    return (entry.blockFlags & kFileDirectoryMask) == kFileDirectoryMask;
  }
  static bool IsVolumeLabel(const FileEntry& entry) {
    return entry.hostSystem <= 2 && (entry.attributes & 0x08);
  }

  int64_t archiveStart = 0;
  int64_t currentBlockPos = 0;
  int64_t nextBlockPos = 0;
  uint8_t currentType = 0;
  MainHeader mainBlock;
  FileEntry fileEntry;
  FileEntry subEntry;
  uint16_t endFlags = 0;
  bool isSolid = false;
  bool headersEncrypted = false;
  bool hasComment = false;
  bool brokenHeader = false;
  uint16_t computedHeaderCrc = 0;
  ExtractionCommand* command;
  DataPipe ownPipe;
  uint8_t headerSalt[8] = {};
  // Made on the first encrypted header; null while none is needed or when
  // the build carries no cipher.
  BlockDecryptor* headerDecryptor = nullptr;

 private:
  bool FindMarker();
  void ReadMainHeader(HeaderBuffer& header);
  void ReadFileEntry(HeaderBuffer& header, FileEntry& entry);
  bool EncryptedEndAccepted();
  static int64_t AddOffset(int64_t pos, uint64_t amount);
  void ReportBrokenHeader();

  ExtractionCommand* ownCommand_ = nullptr;
};
