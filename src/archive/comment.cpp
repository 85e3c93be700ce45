#include "archive/comment.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/block_decryptor.h"
#include "archive/packed_input.h"
#include "decode/lz_decoder.h"
#include "platform/crc32.h"
#include "platform/file_handle.h"
#include "report/errors.h"

namespace {

constexpr uint8_t kStored = 0x30;
constexpr uint8_t kBestMethod = 0x35;
constexpr uint8_t kNewestVersion = 36;
// Bit 0 of a comment sub-block's own flags: the text is UTF-16.
constexpr uint32_t kSubBlockUnicode = 0x01;

// Sub-block data goes to memory or to a file, and into its CRC.
class SubBlockOutput : public UnpackedSink {
 public:
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    if (file != nullptr) {
      file->Write(data, count);
    } else if (count <= memoryRemaining) {
      // A block that does not fit is dropped whole; the CRC still covers it.
      // The array grows with the data that actually arrives, so a declared
      // size far beyond the packed data costs no memory.
      if (count != 0) {
        int32_t at = memory->count;
        memory->Grow(static_cast<int32_t>(count));
        memcpy(memory->items + at, data, count);
      }
      memoryRemaining -= count;
    }
    crc = Crc32Update(crc, data, count);
    PumpPeriodic();
  }

  FileHandle* file = nullptr;
  GrowArray<uint8_t>* memory = nullptr;
  size_t memoryRemaining = 0;
  uint32_t crc = 0xFFFFFFFF;
};

}  // namespace

bool UnpackSubBlock(ArchiveReader& reader, GrowArray<uint8_t>* bytes, FileHandle* file) {
  FileEntry& sub = reader.subEntry;
  if (reader.computedHeaderCrc != sub.headerCrc) {
    ReportError(LoadMessage(MsgSubBlockHeaderCorrupt));
    SetExitCode(CrcError);
    return false;
  }
  if (sub.methodCode < kStored || sub.methodCode > kBestMethod || sub.methodVersion > kNewestVersion) {
    ReportError(LoadMessage(MsgSubBlockMethod));
    return false;
  }
  if (sub.packedSize == 0 && (sub.blockFlags & kFileContinuesInNext) == 0) return true;

  const bool encrypted = (sub.blockFlags & kFileEncrypted) != 0;
  if (encrypted) {
    // No password is known yet when the comment is read from an archive
    // with plain headers.
    if (reader.password[0] == 0) return false;
    // Without a cipher in this build the data cannot be read at all.
    if (!HaveBlockDecryptor()) {
      ReportError(LoadMessage(MsgSubBlockMethod));
      return false;
    }
  }

  PackedInput input;
  SubBlockOutput output;
  if (file == nullptr) {
    // Sub-block data in memory is at most 4 GiB: the low half of the size.
    // An array holds less than 2 GiB; what goes beyond is dropped and fails
    // the CRC rather than ending the run.
    uint32_t size = static_cast<uint32_t>(sub.unpackedSize);
    bytes->Resize(0);
    output.memory = bytes;
    output.memoryRemaining = size < 0x7FFFFFFFu ? size : 0x7FFFFFFFu;
  }
  output.file = file;
  if (encrypted) {
    input.SetDecryption(sub.methodVersion, reader.password, (sub.blockFlags & kFileSalt) ? sub.salt : nullptr,
                        sub.methodVersion >= 36);
  }
  input.packedRemaining = sub.packedSize;
  input.showProgress = false;
  input.source = &reader;
  input.continuesInNext = (sub.blockFlags & kFileContinuesInNext) != 0;
  input.crcEntry = &sub;

  // Stored data needs no decoder, and so no window.
  if (sub.methodCode == kStored) {
    CopyStored(input, output, static_cast<int64_t>(sub.unpackedSize));
  } else {
    LzDecoder* decoder = new LzDecoder(&input, &output);
    decoder->SetDestSize(sub.unpackedSize);
    decoder->Decode(sub.methodVersion, false);
    delete decoder;
  }

  // sub may describe a continuation part in a later volume by now; its
  // CRC is the one of the whole data.
  if (~output.crc != reader.subEntry.contentCrc) {
    ReportError(LoadMessage(MsgSubBlockCrc), reader.subEntry.name);
    SetExitCode(CrcError);
    if (bytes != nullptr) bytes->Reset();
    return false;
  }
  // Only what was actually produced is in bytes: a sub-block that delivers
  // less than its declared size hands on no unwritten bytes.
  return true;
}

int32_t ReadCommentText(ArchiveReader& reader, GrowArray<uint8_t>& text) {
  const bool unicode = (reader.subEntry.attributes & kSubBlockUnicode) != 0;
  if (!UnpackSubBlock(reader, &text, nullptr)) return 0;
  int32_t len = text.count;
  if (!unicode) return len;

  // UTF-16 little-endian; an odd last byte is ignored and a zero unit ends
  // the text.
  const int32_t units = len / 2;
  if (units == 0) {
    text.Resize(0);
    return 0;
  }
  GrowArray<wchar16> wide;
  wide.Resize(units + 1);
  int32_t n = 0;
  while (n < units) {
    wchar16 unit = static_cast<wchar16>(text[2 * n] | (text[2 * n + 1] << 8));
    if (unit == 0) break;
    wide[n++] = unit;
  }
  wide[n] = 0;
  // Room for the longest ANSI form of every unit, and a terminator.
  const int64_t room = 4 * static_cast<int64_t>(units);
  if (room + 1 > 0x7FFFFFFF) ReportOutOfMemory();
  text.Resize(static_cast<int32_t>(room + 1));
  char* narrow = reinterpret_cast<char*>(text.items);
  if (!WideToNarrow(wide.items, narrow, static_cast<size_t>(room))) narrow[0] = 0;
  narrow[room] = 0;
  len = static_cast<int32_t>(strlen(narrow));
  text.Resize(len);
  return len;
}

bool LoadArchiveComment(ArchiveReader& reader, GrowArray<uint8_t>& text) {
  if (!reader.hasComment || !reader.IsOpen()) return false;
  FilePositionGuard guard(reader);
  if (reader.mainBlock.blockFlags & kMainOldComment) {
    // The old comment block lies inside the plain main header; its text is
    // not used. With encrypted headers it must not be taken for an
    // encrypted block, so it is only read in archives with plain headers.
    if (!reader.headersEncrypted) {
      reader.Seek(reader.archiveStart + 20, SeekStart);
      reader.ReadNextBlock();
    }
    return text.count != 0;
  }
  reader.Seek(reader.archiveStart + 7 + reader.mainBlock.headerSize, SeekStart);
  if (reader.FindNamedSubBlock("CMT") == 0) return false;
  return ReadCommentText(reader, text) != 0;
}
