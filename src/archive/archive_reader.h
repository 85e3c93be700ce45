#pragma once
// The open archive: finds the marker, walks the blocks and decodes one
// block header at a time into the records below.
#include "archive/block_decryptor.h"
#include "archive/block_header.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/text.h"

// The marker is searched for within this many bytes after the first 7.
constexpr int32_t kMarkerScanSize = 524288 - 16;
// Headers the block search reads between two runs of the message pump.
constexpr int kHeadersPerPump = 128;

class HeaderBuffer;

class ArchiveReader : public FileHandle {
 public:
  // password: a buffer of kPasswordSize bytes shared with the extraction
  // (the password asked for encrypted headers lands there), or null for one
  // of the reader's own.
  explicit ArchiveReader(char* password = nullptr);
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
  static bool IsDirectory(const FileEntry& entry) { return IsDirectoryEntry(entry); }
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
  char* password;
  uint8_t headerSalt[8] = {};
  // Made on the first encrypted header; null while none is needed or when
  // the build carries no cipher.
  BlockDecryptor* headerDecryptor = nullptr;

 private:
  bool FindMarker();
  void ReadMainHeader(HeaderBuffer& header);
  bool EncryptedEndAccepted();
  static int64_t AddOffset(int64_t pos, uint64_t amount);
  void ReportBrokenHeader();

  char ownPassword_[kPasswordSize] = {};
};
