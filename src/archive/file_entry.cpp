// Decoding the shared layout of file and sub-block headers.
#include <algorithm>
#include <cstring>

#include "archive/file_entry.h"

#include "archive/header_buffer.h"
#include "archive/names.h"
#include "platform/file_system.h"
#include "report/errors.h"
#include "platform/paths.h"

namespace {

// Name fields are taken into a work buffer of this size, terminator included.
constexpr int32_t kNameFieldSize = 4096;
// Without large sizes, this unpacked size means "not stored".
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

// The 16-bit flags hold one nibble per time, the highest for modTime, then creation, access and
// archive time. In each nibble, bit 8 means the time is present, bit 4 adds one second and the low
// two bits count the fraction bytes. For example, nibble 0xE is present, adds a second and has two
// fraction bytes, which land in bits 8..15 and 16..23, leaving the low byte zero.
void ReadTimeRecord(HeaderBuffer& header, FileEntry& entry) {
  uint16_t flags = header.Get16();
  DateTime* times[4] = {&entry.modTime, &entry.createTime, &entry.accessTime, &entry.archiveTime};
  for (int i = 0; i < 4; i++) {
    uint32_t nibble = (flags >> ((3 - i) * 4)) & 0xF;
    if ((nibble & 8) == 0) continue;
    DateTime& time = *times[i];
    // The modification time is already there from dosModTime.
    if (i != 0) DosToDateTime(header.Get32(), &time);
    if (nibble & 4) time.second += 1;
    // The stored bytes are the most significant part of the 24-bit
    // fraction, least significant byte first.
    int count = static_cast<int>(nibble & 3);
    time.fraction = 0;
    for (int j = 0; j < count; j++) time.fraction |= static_cast<uint32_t>(header.Get8()) << (8 * (3 - count + j));
  }
}

}  // namespace

// The fields are read in stored order and the cursor only moves forward, so the name, extra data,
// salt and time record must be taken in exactly this sequence.
bool ReadFileEntry(HeaderBuffer& header, FileEntry& entry) {
  const bool isSub = entry.blockType == kSubBlock;
  uint32_t packedLow = header.Get32();
  uint32_t unpackedLow = header.Get32();
  entry.hostSystem = header.Get8();
  entry.contentCrc = header.Get32();
  entry.dosModTime = header.Get32();
  entry.methodVersion = header.Get8();
  entry.methodCode = header.Get8();
  entry.nameLength = header.Get16();
  entry.attributes = header.Get32();
  uint32_t packedHigh = 0;
  uint32_t unpackedHigh = 0;
  if (entry.blockFlags & kFileLargeSizes) {
    packedHigh = header.Get32();
    unpackedHigh = header.Get32();
  } else if (unpackedLow == kUnknownSize) {
    unpackedLow = 0;
    unpackedHigh = 0x7FFFFFFF;
  }
  entry.packedSize = (static_cast<uint64_t>(packedHigh) << 32) | packedLow;
  entry.unpackedSize = (static_cast<uint64_t>(unpackedHigh) << 32) | unpackedLow;

  char field[kNameFieldSize];
  // At most 4095 bytes are taken and then terminated, so the field is a C string for
  // StrCopyBounded and DecodeName.
  int32_t taken = std::min<int32_t>(entry.nameLength, kNameFieldSize - 1);
  header.GetBytes(field, taken);
  field[taken] = 0;
  StrCopyBounded(entry.name, field, kNameSize);
  entry.wideName[0] = 0;

  if (isSub) {
    // The 32 is the 7-byte base plus the 25 bytes of fixed fields above. For example, headerSize
    // 50, nameLength 3 and a salt leave 50 - 32 - 3 - 8 = 7 extra bytes.
    int32_t extra = entry.headerSize - 32 - entry.nameLength - ((entry.blockFlags & kFileSalt) ? 8 : 0);
    entry.extraData.Resize(0);
    if (extra > 0) {
      entry.extraData.Resize(extra);
      header.GetBytes(entry.extraData.items, extra);
    }
  } else {
    DecodeName(entry, field);
    // Entries with method versions below 20 mark folders only by attribute, so the directory flag
    // is set from that attribute here.
    if (entry.methodVersion < 20 && (entry.attributes & kAttrDirectory)) entry.blockFlags |= kFileDirectoryMask;
    if (entry.hostSystem >= 6) entry.attributes = IsDirectoryEntry(entry) ? kAttrDirectory : kAttrArchive;
    NormaliseSeparators(entry);
  }

  if (entry.blockFlags & kFileSalt) {
    header.GetBytes(entry.salt, 8);
  } else {
    memset(entry.salt, 0, sizeof(entry.salt));
  }

  // All four times are rebuilt on every call, so none keeps a value from before it; only the time
  // record can set a fraction.
  entry.modTime = DateTime();
  DosToDateTime(entry.dosModTime, &entry.modTime);
  entry.modTime.fraction = 0;
  entry.createTime = entry.accessTime = entry.archiveTime = DateTime();
  if (entry.blockFlags & kFileTimeRecord) ReadTimeRecord(header, entry);

  // With trailing bytes, the CRC covers only what has been read so far rather than everything
  // filled.
  bool partial = (entry.blockFlags & kFileTrailingBytes) != 0;
  // The header CRC is the low 16 bits of the complemented CRC-32.
  uint16_t check = static_cast<uint16_t>(~header.Check(partial));
  if (check != entry.headerCrc) {
    // A damaged header is still used; the data CRC decides about the file.
    if (isSub) {
      size_t len = strlen(entry.name);
      // The marker is appended within kNameSize, so a long name is cut rather than overflowed.
      StrCopyBounded(entry.name + len, "- ???", kNameSize - len);
    }
    SetExitCode(Warning);
    ReportError(LoadMessage(MsgHeaderCorrupt), OemToAnsiTemp(entry.name));
    return false;
  }
  return true;
}

// The threshold here is 3, while ReadFileEntry applies the same replacement only from hostSystem
// 6.
void NormaliseAttributes(FileEntry* entry) {
  if (entry->hostSystem >= 3) entry->attributes = IsDirectoryEntry(*entry) ? kAttrDirectory : kAttrArchive;
}
