#include "archive/archive_reader.h"

#include <cstdint>
#include <cstring>

#include "archive/file_entry.h"
#include "archive/header_buffer.h"
#include "platform/paths.h"
#include "report/errors.h"
#include "report/prompts.h"

namespace {

// Where the first encrypted header may start: after the marker and a
// 13-byte main header.
constexpr int64_t kFirstEncryptedOffset = 7 + 13;

}  // namespace

int64_t ArchiveReader::AddOffset(int64_t pos, uint64_t amount) {
  // A block that claims to reach beyond the 64-bit range gets a position
  // that stays below its start, and is rejected as not moving forward.
  if (pos < 0 || amount > static_cast<uint64_t>(INT64_MAX - pos)) return INT64_MIN;
  return pos + static_cast<int64_t>(amount);
}

ArchiveReader::ArchiveReader(char* sharedPassword)
    : password(sharedPassword != nullptr ? sharedPassword : ownPassword_) {
  mainBlock.blockType = kMainBlock;
  mainBlock.headerSize = 13;
}

ArchiveReader::~ArchiveReader() {
  delete headerDecryptor;
  // The prompt may have put a password here; do not leave it in freed memory.
  volatile char* p = ownPassword_;
  for (int i = 0; i < kPasswordSize; i++) p[i] = 0;
}

bool ArchiveReader::OpenArchive(const char* fileName, const wchar16* wideFileName) {
  if (!OpenOrReport(fileName, wideFileName)) return false;
  if (!ProbeArchive(false)) {
    ReportError(LoadMessage(MsgUnknownFormat));
    Close();
    return false;
  }
  return true;
}

void ArchiveReader::RequireArchive() {
  if (!ProbeArchive(true)) {
    ReportError(LoadMessage(MsgUnknownFormat));
    FatalExit(FatalError);
  }
}

bool ArchiveReader::FindMarker() {
  uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(kMarkerScanSize + 16));
  if (buffer == nullptr) ReportOutOfMemory();
  int32_t got = Read(buffer, kMarkerScanSize);
  bool found = false;
  for (int32_t i = 0; i + 7 <= got; i++) {
    if (buffer[i] == 'V' && IsMarker(buffer + i)) {
      archiveStart = 7 + i;
      found = true;
      break;
    }
  }
  MemFree(buffer);
  if (!found) return false;
  uint8_t mark[7];
  Seek(archiveStart, SeekStart);
  return Read(mark, 7) == 7;
}

bool ArchiveReader::ProbeArchive(bool allowBadMainBlock) {
  headersEncrypted = false;
  if (!IsOpen()) return false;
  Seek(0, SeekStart);
  uint8_t mark[7];
  if (Read(mark, 7) != 7) return false;
  if (IsMarker(mark)) {
    archiveStart = 0;
  } else if (!FindMarker()) {
    return false;
  }

  nextBlockPos = archiveStart + 7;
  if (ReadNextBlock() == 0) return false;
  SeekToNextBlock();
  // A first block of another type is no main header either.
  if (currentType != kMainBlock || computedHeaderCrc != mainBlock.headerCrc) {
    ReportError(LoadMessage(MsgArchiveHeaderCorrupt));
    if (!allowBadMainBlock) return false;
  }

  isSolid = (mainBlock.blockFlags & kMainSolid) != 0;
  hasComment = (mainBlock.blockFlags & kMainOldComment) != 0;
  headersEncrypted = (mainBlock.blockFlags & kMainEncryptedHeaders) != 0;
  // Made by a later version than this one understands.
  if (mainBlock.cipherVersion > 36) {
    SetExitCode(Warning);
    return false;
  }
  // Encrypted headers need the cipher; without it the archive cannot be
  // walked at all, which is better said at once than after a password prompt.
  if (headersEncrypted && headerDecryptor == nullptr && !HaveBlockDecryptor()) {
    SetExitCode(Warning);
    return false;
  }

  // A comment sub-block, if any, follows the main header among the other
  // archive sub-blocks.
  int64_t savedCurrent = currentBlockPos;
  int64_t savedNext = nextBlockPos;
  {
    FilePositionGuard guard(*this);
    while (ReadNextBlock() != 0) {
      if (currentType != kSubBlock) break;
      if (strcmp(subEntry.name, "CMT") == 0) hasComment = true;
      SeekToNextBlock();
    }
  }
  currentBlockPos = savedCurrent;
  nextBlockPos = savedNext;
  return true;
}

void ArchiveReader::ReportBrokenHeader() {
  ReportError(LoadMessage(MsgHeaderCorrupt), "???");
  brokenHeader = true;
  SetExitCode(CrcError);
}

void ArchiveReader::ReadMainHeader(HeaderBuffer& header) {
  header.Get16();  // reserved
  header.Get32();  // reserved
  if (mainBlock.blockFlags & kMainCipherVersion) mainBlock.cipherVersion = header.Get8();
}

bool ArchiveReader::EncryptedEndAccepted() {
  FilePositionGuard guard(*this);
  int64_t pos = Tell();
  if (pos < 7) return false;
  Seek(pos - 7, SeekStart);
  for (int i = 0; i < 7; i++) {
    if (ReadByte() != 0) return false;
  }
  return true;
}

int ArchiveReader::ReadNextBlock() {
  if (!IsOpen()) return 0;
  currentBlockPos = Tell();
  HeaderBuffer header(this, nullptr);

  bool encrypted = headersEncrypted && currentBlockPos >= archiveStart + kFirstEncryptedOffset;
  if (encrypted) {
    if (Read(headerSalt, 8) != 8) return 0;
    if (headerDecryptor == nullptr) headerDecryptor = MakeBlockDecryptor();
    if (headerDecryptor == nullptr) {
      // ProbeArchive refuses such archives; this is only a safety net.
      brokenHeader = true;
      SetExitCode(Warning);
      return 0;
    }
    if (password[0] == 0 && !AskPassword(password, name)) {
      Close();
      FatalExit(UserBreak);
    }
    headerDecryptor->SetKey(password, headerSalt, mainBlock.cipherVersion >= 36);
    header.decryptor = headerDecryptor;
  }

  header.Fill(7);
  if (header.dataSize < 7) {
    int64_t size = Size();
    if (header.dataSize == 0 && currentBlockPos <= size && nextBlockPos <= size) return 0;
    // Nothing, or only the start of a header, where a block should be.
    ReportError(LoadMessage(MsgUnexpectedEnd));
    SetExitCode(Warning);
    return 0;
  }

  BlockHeader base;
  base.headerCrc = header.Get16();
  base.blockType = header.Get8();
  base.blockFlags = header.Get16();
  base.headerSize = header.Get16();
  if (base.headerSize < 7) {
    ReportBrokenHeader();
    return 0;
  }

  if (base.blockType == kOldComment || (base.blockType == kMainBlock && (base.blockFlags & kMainOldComment))) {
    header.Fill(6);
  } else {
    header.Fill(base.headerSize - 7);
  }
  nextBlockPos = currentBlockPos + base.headerSize;

  // A file or sub-block header with trailing bytes is checked only up to
  // its last parsed field, both here and wherever computedHeaderCrc is used.
  bool partialCheck = false;
  switch (base.blockType) {
    case kMainBlock:
      static_cast<BlockHeader&>(mainBlock) = base;
      ReadMainHeader(header);
      break;
    case kEndBlock:
      endFlags = base.blockFlags;
      if (base.blockFlags & kEndArchiveCrc) header.Get32();
      if (base.blockFlags & kEndVolumeIndex) header.Get16();
      break;
    case kFileBlock:
    case kSubBlock: {
      FileEntry& entry = base.blockType == kFileBlock ? fileEntry : subEntry;
      static_cast<BlockHeader&>(entry) = base;
      if (!ReadFileEntry(header, entry)) brokenHeader = true;
      nextBlockPos = AddOffset(nextBlockPos, entry.packedSize);
      partialCheck = (base.blockFlags & kFileTrailingBytes) != 0;
      break;
    }
    default:
      if (base.blockFlags & kBlockHasExtraSize) nextBlockPos = AddOffset(nextBlockPos, header.Get32());
      break;
  }

  computedHeaderCrc = static_cast<uint16_t>(~header.Check(partialCheck));
  currentType = base.blockType;

  if (encrypted) {
    nextBlockPos = AddOffset(nextBlockPos, 8 + static_cast<uint64_t>(header.Padding()));
    if (base.headerCrc != computedHeaderCrc &&
        !(base.blockType == kEndBlock && (base.blockFlags & kEndZeroCheck) && EncryptedEndAccepted())) {
      ReportError(LoadMessage(MsgCrcFailedEncrypted), name);
      Close();
      brokenHeader = true;
      SetExitCode(CrcError);
      return 0;
    }
  }

  if (nextBlockPos <= currentBlockPos) {
    ReportBrokenHeader();
    return 0;
  }
  return header.dataSize;
}

void ArchiveReader::SeekToNextBlock() {
  // A block size can point far beyond the end of the file; standing at the
  // end instead lets the next header read report the truncation.
  if (!TrySeek(nextBlockPos, SeekStart)) Seek(0, SeekEnd);
}

int ArchiveReader::FindBlockOfType(uint8_t type) {
  for (int headers = 1;; headers++) {
    int result = ReadNextBlock();
    if (result == 0) return 0;
    if (currentType == type) return result;
    if (currentType == kEndBlock) return 0;
    SeekToNextBlock();
    if (headers % kHeadersPerPump == 0) PumpPeriodic();
  }
}

int ArchiveReader::FindNamedSubBlock(const char* subName) {
  for (;;) {
    int result = ReadNextBlock();
    if (result == 0 || currentType == kEndBlock) return 0;
    if (currentType == kSubBlock && strcmp(subEntry.name, subName) == 0) return result;
    SeekToNextBlock();
  }
}
