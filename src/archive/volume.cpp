#include "archive/volume.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/file_entry.h"
#include "platform/paths.h"
#include "report/errors.h"
#include "report/prompts.h"

size_t FindVolumeNumber(const char* name) {
  size_t len = strlen(name);
  if (len == 0) return 0;
  size_t p = len - 1;
  while (p > 0 && !IsDigit(name[p])) p--;
  size_t q = p;
  while (q > 0 && IsDigit(name[q])) q--;
  // A digit between the last number and the extension's dot, after the
  // first dot of the file name, is the volume number instead.
  while (q > 0 && name[q] != '.') {
    if (IsDigit(name[q])) {
      const char* dot = FindCharDbcs(NamePart(name), '.');
      if (dot != nullptr && name + q > dot) return q;
      return p;
    }
    q--;
  }
  return p;
}

bool StepVolumeName(char* name, bool oldNaming) {
  char work[kNameSize];
  StrCopyBounded(work, name, kNameSize);
  size_t len = strlen(work);

  const char* ext = ExtensionPart(work);
  size_t dot;
  if (ext == nullptr) {
    if (len + 4 >= kNameSize) return false;
    strcpy(work + len, ".vek");
    dot = len;
    len += 4;
  } else {
    dot = static_cast<size_t>(ext - work);
    if (work[dot + 1] == 0 || CompareNoCase(work + dot + 1, "exe") == 0 || CompareNoCase(work + dot + 1, "sfx") == 0) {
      if (dot + 4 >= kNameSize) return false;
      strcpy(work + dot + 1, "vek");
      len = dot + 4;
    }
  }

  if (!oldNaming) {
    size_t p = FindVolumeNumber(work);
    for (;;) {
      if (++work[p] != '9' + 1) break;
      work[p] = '0';
      if (p == 0 || !IsDigit(work[p - 1])) {
        // One more digit: 9 becomes 10, 99 becomes 100.
        if (len + 1 >= kNameSize) return false;
        memmove(work + p + 1, work + p, len - p + 1);
        work[p] = '1';
        break;
      }
      p--;
    }
  } else if (!IsDigit(work[dot + 2]) || !IsDigit(work[dot + 3])) {
    // Also reached for a one-letter extension, whose terminator is at dot + 2.
    if (dot + 4 >= kNameSize) return false;
    strcpy(work + dot + 2, "00");
  } else {
    size_t p = dot + 3;
    for (;;) {
      if (++work[p] != '9' + 1) break;
      if (p - 1 == dot) {
        work[p] = 'A';
        break;
      }
      work[p] = '0';
      p--;
    }
  }
  strcpy(name, work);
  return true;
}

bool NextVolume(ArchiveReader* readerPtr, PackedPosition* pipe) {
  ArchiveReader& reader = *readerPtr;
  const uint8_t type = reader.currentType;
  const bool isSub = type == kSubBlock;
  FileEntry& part = isSub ? reader.subEntry : reader.fileEntry;
  const bool split = (type == kFileBlock || isSub) && (part.blockFlags & kFileContinuesInNext);

  // The packed CRC of a finished part is only a hint; the entry's own CRC
  // check decides.
  if (pipe != nullptr && split && part.methodVersion >= 20 && part.contentCrc != 0xFFFFFFFF &&
      ~pipe->packedCrc != part.contentCrc) {
    ReportError(LoadMessage(MsgPackedCrcFailed), part.name);
  }

  // A reader closed by an earlier error (a wrong password for encrypted
  // headers) has nothing left to continue.
  if (!reader.IsOpen()) return false;
  const int64_t position = reader.Tell();
  char previousName[kNameSize];
  wchar16 previousWide[kNameSize];
  StrCopyBounded(previousName, reader.name, kNameSize);
  WideCopyN(previousWide, reader.wideName, kNameSize - 1);
  previousWide[kNameSize - 1] = 0;
  reader.Close();

  const bool oldNaming = (reader.mainBlock.blockFlags & kMainNewNaming) == 0;
  char next[kNameSize];
  StrCopyBounded(next, previousName, kNameSize);
  bool opened = false;
  if (StepVolumeName(next, oldNaming)) {
    bool triedOld = false;
    for (;;) {
      if (reader.Open(next, nullptr)) {
        opened = true;
        break;
      }
      if (!triedOld) {
        // Volumes renamed to the old scheme are found without asking.
        triedOld = true;
        char alternative[kNameSize];
        StrCopyBounded(alternative, previousName, kNameSize);
        if (StepVolumeName(alternative, true) && reader.Open(alternative, nullptr)) {
          opened = true;
          break;
        }
      }
      if (!AskNextVolume(next)) break;
    }
  }
  if (!opened) {
    ReportError(LoadMessage(MsgVolumeAbsent));
    if (reader.Open(previousName, previousWide)) reader.Seek(position, SeekStart);
    return false;
  }

  reader.RequireArchive();
  LogLine(LoadMessage(MsgExtractingFrom), NamePart(reader.name));

  int result = split ? reader.FindBlockOfType(type) : reader.ReadNextBlock();
  const bool found = result != 0 && reader.currentType == type;
  if (result != 0 && reader.currentType == kFileBlock) {
    NormaliseAttributes(&reader.fileEntry);
    reader.Seek(reader.nextBlockPos - static_cast<int64_t>(reader.fileEntry.packedSize), SeekStart);
  }

  if (pipe != nullptr) {
    if (type == kEndBlock) {
      pipe->continuesInNext = false;
    } else if (split && !found) {
      // The continuation is missing: the entry ends here and fails its CRC
      // check instead of reading whatever follows.
      pipe->continuesInNext = false;
      pipe->packedRemaining = 0;
    } else {
      FileEntry& now = isSub ? reader.subEntry : reader.fileEntry;
      pipe->continuesInNext = (now.blockFlags & kFileContinuesInNext) != 0;
      pipe->packedRemaining = now.packedSize;
    }
    pipe->volumeLength = reader.IsOpen() ? reader.Size() : 0;
    pipe->packedRead = 0;
    pipe->packedCrc = 0xFFFFFFFF;
  }
  return true;
}
