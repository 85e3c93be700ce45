#include "extract/extractor.h"

#include <cstring>
#include <new>

#include "archive/archive_reader.h"
#include "archive/file_entry.h"
#include "archive/names.h"
#include "archive/volume.h"
#include "decode/lz_decoder.h"
#include "report/errors.h"
#include "extract/metadata.h"
#include "extract/output_name.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "report/prompts.h"

namespace {

// Presizing is refused above this ratio and, for large files, when the data
// is not wholly in this volume, so that a hostile header cannot make us
// allocate a huge file.
constexpr uint64_t kPresizeMaxRatio = 2048;
constexpr uint64_t kPresizeLargeFile = 100000000;

void Wipe(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size-- != 0) *p++ = 0;
}

const wchar16* WideOrNull(const wchar16* name) { return (name != nullptr && name[0] != 0) ? name : nullptr; }

// A name longer than a name can hold has been cut by the reader: taken as
// it is, it would create a file under another name than the stored one, and
// two long names with the same beginning would land on one file. A plain
// name field is the narrow name itself; a Unicode form is cut when it fills
// the wide buffer.
bool NameWasCut(const FileEntry& entry) {
  if (entry.blockFlags & kFileUnicodeName) return WideLength(entry.wideName) >= kNameSize - 1;
  return entry.nameLength > kNameSize - 1 && strlen(entry.name) >= kNameSize - 1;
}

}  // namespace

Extractor::Extractor() {
  pipe.Reset();
  decoder = new (std::nothrow) LzDecoder(&pipe);
  if (decoder == nullptr) ReportOutOfMemory();
}

Extractor::~Extractor() {
  delete decoder;
  Wipe(password, sizeof(password));
}

void Extractor::RunExtraction(ExtractionCommand* command) {
  passwordCancelled = false;
  command->archiveNames.Rewind();
  const char* name = nullptr;
  const wchar16* wideName = nullptr;
  while (command->archiveNames.GetNext(&name, &wideName)) ExtractFromArchive(command, name, wideName);
  // A cancelled password prompt ends the run as a cancel, as one for
  // encrypted headers does, not as a warning that nothing was extracted.
  if (passwordCancelled) SetExitCode(UserBreak);
  if (filesExtracted == 0) {
    if (!passwordCancelled) ReportError(LoadMessage(MsgNoFilesExtracted));
    SetExitCode(Warning);
  }
}

void Extractor::ExtractFromArchive(ExtractionCommand* command, const char* name, const wchar16* wideName) {
  ArchiveReader reader(command->password);
  if (!reader.OpenOrReport(name, WideOrNull(wideName))) {
    SetExitCode(OpenError);
    return;
  }
  if (!reader.ProbeArchive(true)) {
    if (HasExtension(name, "vek")) SetExitCode(Warning);
    return;
  }
  if (!reader.IsOpen()) return;

  pipe.volumeLength = reader.Size();
  matchedCount = 0;
  if (command->password[0] != 0) StrCopyBounded(password, command->password, sizeof(password));
  pipe.continuesInNext = false;
  lastOutputDone = false;
  verifyBlockSeen = false;
  allMatchesExact = true;

  int result = reader.ReadNextBlock();
  while (ExtractEntry(command, &reader, result)) result = reader.ReadNextBlock();
  // The pipe must not keep pointing at the reader that ends here.
  pipe.source = nullptr;
}

bool Extractor::ExtractEntry(ExtractionCommand* command, ArchiveReader* reader, int headerResult) {
  // End of a volume without an end block: a split entry goes on in the next.
  if (headerResult <= 0) {
    if (!pipe.continuesInNext) return false;
    if (!SwitchVolume(reader)) return false;
  }
  if (reader->currentType != kFileBlock) return PassOtherBlock(command, reader);
  return ExtractFileEntry(command, reader);
}

bool Extractor::SwitchVolume(ArchiveReader* reader) {
  if (!NextVolume(reader, nullptr)) {
    SetExitCode(Warning);
    return false;
  }
  verifyBlockSeen = false;
  return true;
}

bool Extractor::PassOtherBlock(ExtractionCommand* command, ArchiveReader* reader) {
  switch (reader->currentType) {
    case kVerifyBlock:
    case kVerifyBlock2:
      verifyBlockSeen = true;
      break;
    case kSubBlock:
      if (strcmp(reader->subEntry.name, "AV") == 0) verifyBlockSeen = true;
      if (lastOutputDone) ApplySubBlock(command, reader, outName, WideOrNull(outWideName));
      break;
    case kEndBlock:
      if ((reader->endFlags & kEndNextVolume) == 0) return false;
      if (!SwitchVolume(reader)) return false;
      // The switch has read the first block of the new volume; the loop
      // reads it again.
      reader->Seek(reader->currentBlockPos, SeekStart);
      return true;
    default:
      break;
  }
  reader->SeekToNextBlock();
  return true;
}

bool Extractor::ExtractFileEntry(ExtractionCommand* command, ArchiveReader* reader) {
  FileEntry* entry = &reader->fileEntry;
  lastOutputDone = false;
  // Nothing after a verification block of this volume is extracted.
  if (verifyBlockSeen) return false;
  // Every mask named one entry exactly and all of them were found.
  if (command->includeMasks.StringCount() <= static_cast<int32_t>(matchedCount) && allMatchesExact) return false;

  char narrow[kNameSize];
  wchar16 wide[kNameSize];
  ExtractionNames(*entry, narrow, wide);

  bool exact = false;
  bool selected = SelectEntry(command, entry, &exact) != 0;
  if (selected && !exact) allMatchesExact = false;

  if (ArchiveReader::IsVolumeLabel(*entry)) {
    reader->SeekToNextBlock();
    return true;
  }
  if (entry->blockFlags & kFileVersioned) selected = false;
  if (selected && NameWasCut(*entry)) {
    ReportError(LoadMessage(MsgCannotCreate), narrow);
    SetExitCode(CreateError);
    selected = false;
  }
  NormaliseAttributes(entry);
  pipe.continuesInNext = (entry->blockFlags & kFileContinuesInNext) != 0;
  pipe.volumeSwitchFailed = false;
  reader->Seek(reader->nextBlockPos - static_cast<int64_t>(entry->packedSize), SeekStart);

  // An entry that is not selected is still decoded in a solid archive.
  bool skipSolid = !selected && reader->isSolid;
  if (!selected && !skipSolid) return FinishEntry(reader, selected, false);

  if (!ReportFileProgress(narrow, skipSolid)) return false;
  if (!AskEntryPassword(entry, narrow)) return false;
  SetOutputNames(entry, narrow, wide);
  bool doExtract = MayExtract(command, entry, narrow, skipSolid);

  if (ArchiveReader::IsDirectory(*entry)) {
    // A folder has no data; a damaged header may still claim some.
    reader->SeekToNextBlock();
    if (doExtract) ExtractFolder(command, entry);
    return true;
  }

  FileHandle file;
  if (doExtract && !command->testOnly) doExtract = OpenOutput(command, entry, &file);

  // In a solid archive an entry that is not written is still decoded, so
  // that the decoder state carries on to the next entry.
  if (!doExtract && reader->isSolid) {
    skipSolid = true;
    doExtract = true;
  }
  if (doExtract) DecodeEntry(command, reader, entry, &file, narrow, skipSolid);
  return FinishEntry(reader, selected, doExtract);
}

bool Extractor::AskEntryPassword(const FileEntry* entry, const char* narrow) {
  if ((entry->blockFlags & kFileEncrypted) == 0 || password[0] != 0) return true;
  if (AskPassword(password, narrow)) return true;
  LogErrorLine(nullptr);
  LogErrorLine(LoadMessage(MsgWrongPassword), narrow);
  passwordCancelled = true;
  return false;
}

void Extractor::SetOutputNames(const FileEntry* entry, const char* narrow, const wchar16* wide) {
  StrCopyBounded(outName, narrow, sizeof(outName));
  outWideName[0] = 0;
  if (entry->blockFlags & kFileUnicodeName) {
    WideCopyN(outWideName, wide, kNameSize - 1);
    outWideName[kNameSize - 1] = 0;
  }
}

bool Extractor::MayExtract(ExtractionCommand* command, const FileEntry* entry, const char* narrow, bool skipSolid) {
  bool doExtract = !skipSolid && (entry->blockFlags & kFileContinuedFromPrev) == 0;

  if (!(entry->methodVersion == 29 || entry->methodVersion == 36 || entry->methodCode == 0x30)) {
    ReportError(LoadMessage(MsgUnknownMethod), narrow);
    doExtract = false;
    SetExitCode(Warning);
  }

  // The sanitiser has run on both names; this is the last line of defence
  // against a name that would still leave the current directory.
  if (doExtract && !command->testOnly && (!IsSafeOutputName(outName) || !IsSafeOutputNameW(outWideName))) {
    ReportCreateError(narrow);
    SetExitCode(CreateError);
    doExtract = false;
  }
  return doExtract;
}

void Extractor::ExtractFolder(ExtractionCommand* command, const FileEntry* entry) {
  filesExtracted++;
  if (command->testOnly) return;
  bool created = CreateDir(outName, outWideName, entry->attributes) == 0;
  bool existsAsFolder = false;
  if (!created) {
    if (NameExists(outName, outWideName)) {
      if (!IsDirAttr(GetAttributes(outName, outWideName))) {
        bool skipped = false;
        CreateOutputFile(command, nullptr, outName, outWideName, entry->dosModTime, entry->unpackedSize, &skipped);
      } else {
        existsAsFolder = true;
      }
    }
    MakeFolderTree(outName, outWideName, true);
    created = CreateDir(outName, outWideName, entry->attributes) == 0;
  }
  if (created) {
    lastOutputDone = true;
  } else if (existsAsFolder) {
    SetAttributes(outName, outWideName, entry->attributes);
    lastOutputDone = true;
  } else {
    ReportError(LoadMessage(MsgCannotCreateFolder), outName);
    SetExitCode(CreateError);
  }
  if (lastOutputDone) SetFolderTimes(outName, command->setModTime ? &entry->modTime : nullptr, nullptr, nullptr);
}

bool Extractor::OpenOutput(ExtractionCommand* command, const FileEntry* entry, FileHandle* file) {
  bool skipped = false;
  if (CreateOutputFile(command, file, outName, outWideName, entry->dosModTime, entry->unpackedSize, &skipped))
    return true;
  if (skipped) return false;
  ReportCreateError(outName);
  SetExitCode(CreateError);
  if (IsValidName(outName)) return false;
  // A name the system refuses gets its invalid characters replaced.
  ReportError(LoadMessage(MsgInvalidName));
  ReplaceInvalidChars(outName, true);
  MakeFolderTree(outName, nullptr, true);
  outWideName[0] = 0;
  if (CreateOutputFile(command, file, outName, nullptr, entry->dosModTime, entry->unpackedSize, &skipped)) return true;
  ReportCreateError(outName);
  return false;
}

void Extractor::DecodeEntry(ExtractionCommand* command, ArchiveReader* reader, FileEntry* entry, FileHandle* file,
                            const char* narrow, bool skipSolid) {
  // Test mode decodes and checks like an extraction but writes nothing.
  const bool testOnly = command->testOnly;
  const bool noOutput = skipSolid || testOnly;
  if (!skipSolid) {
    if (!testOnly && file->IsDeviceOrPipe()) {
      ReportError(LoadMessage(MsgDeviceOutput));
      ReportWriteError(outName);
    }
    filesExtracted++;
  }

  pipe.unpackedWritten = 0;
  pipe.packedRead = 0;
  pipe.unpackedCrc = 0xFFFFFFFF;
  pipe.packedCrc = 0xFFFFFFFF;
  const bool encrypted = (entry->blockFlags & kFileEncrypted) != 0;
  pipe.SetDecryption(encrypted ? entry->methodVersion : 0, password,
                     (entry->blockFlags & kFileSalt) ? entry->salt : nullptr, entry->methodVersion >= 36);
  pipe.packedRemaining = entry->packedSize;
  pipe.SetStreams(reader, file);
  pipe.testMode = noOutput;
  pipe.skipMode = skipSolid;

  // packedSize * 2048 > unpackedSize, without overflow.
  const bool presized = !noOutput && !reader->brokenHeader &&
                        entry->packedSize > entry->unpackedSize / kPresizeMaxRatio &&
                        (entry->unpackedSize < kPresizeLargeFile ||
                         static_cast<uint64_t>(pipe.volumeLength) > entry->packedSize);
  if (presized) file->Presize(static_cast<int64_t>(entry->unpackedSize));

  if ((entry->blockFlags & kFileContinuedFromPrev) == 0) {
    if (entry->methodCode == 0x30) {
      pipe.CopyStored(static_cast<int64_t>(entry->unpackedSize));
    } else {
      decoder->SetDestSize(entry->unpackedSize);
      decoder->Decode(entry->methodVersion, (entry->blockFlags & kFileSolid) != 0);
    }
  }
  if (reader->IsOpen()) reader->SeekToNextBlock();

  bool crcFailed = false;
  if (!skipSolid) {
    // After a volume switch the header last read is that of the entry's
    // last part, whose CRC covers the whole file.
    if (pipe.unpackedCrc != ~reader->fileEntry.contentCrc) {
      ReportError(LoadMessage(encrypted ? MsgCrcFailedEncrypted : MsgCrcFailed), narrow);
      crcFailed = true;
      SetExitCode(CrcError);
    }
  }
  if (!noOutput && !crcFailed) {
    // Data shorter than its declared size that still passes the CRC: the
    // presized file must not keep a tail of zeros.
    if (presized && static_cast<uint64_t>(pipe.unpackedWritten) < entry->unpackedSize) file->Truncate();
    file->SetTimes(command->setModTime ? &entry->modTime : nullptr, command->setCreateTime ? &entry->createTime : nullptr,
                   command->setAccessTime ? &entry->accessTime : nullptr);
    file->Close();
    file->SetAttributes(entry->attributes);
    lastOutputDone = true;
  }
  // A file left open here (bad CRC) is deleted when it ends.
  pipe.destination = nullptr;
}

bool Extractor::FinishEntry(ArchiveReader* reader, bool selected, bool doExtract) {
  if (selected) matchedCount++;
  if (pipe.volumeSwitchFailed || !reader->IsOpen()) return false;
  if (!doExtract) reader->SeekToNextBlock();
  return true;
}

int Extractor::SelectEntry(ExtractionCommand* command, FileEntry* entry, bool* exact) {
  *exact = false;
  if (strlen(entry->name) > kNameSize - 1 || WideLength(entry->wideName) >= kNameSize) return 0;
  command->includeMasks.Rewind();
  int number = 1;
  for (const char* mask; (mask = command->includeMasks.GetNextNarrow()) != nullptr; number++) {
    if (MatchMask(mask, entry->name)) {
      *exact = CompareNoCase(mask, entry->name) == 0;
      return number;
    }
  }
  return 0;
}

bool Extractor::CreateOutputFile(ExtractionCommand* command, FileHandle* file, char* name, wchar16* wideName,
                                 uint32_t dosModTime, uint64_t unpackedSize, bool* skipped) {
  (void)command;
  *skipped = false;
  // Most outputs are new: creating the file only if nothing has its name
  // answers the existence question in the same call. A separate look-up
  // first costs a second search of the folder, which under Wine reads the
  // whole folder for a name that is not there. Anything in the way falls
  // through to the checks and prompts below.
  if (file != nullptr && file->CreateNew(name, WideOrNull(wideName))) return true;
  bool aliasTried = false;
  while (NameExists(name, wideName)) {
    if (!aliasTried) {
      aliasTried = true;
      if (FreeShortNameAlias(name, wideName)) continue;
    }
    char answerName[kNameSize];
    StrCopyBounded(answerName, name, sizeof(answerName));
    // A prompt that cannot be shown leaves this answer: keep the existing file.
    char answer = 'N';
    AskReplace(&answer, answerName, static_cast<uint32_t>(unpackedSize), dosModTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *skipped = true;
      return false;
    }
    if (answer == 'C') FatalExit(UserBreak);
    if (answer == 'R') {
      // A bare name keeps the entry's folder; a path replaces the whole name.
      // Either way the result must stay below the current directory.
      char renamed[kNameSize];
      if (NamePart(answerName) == answerName) {
        StrCopyBounded(renamed, name, sizeof(renamed));
        char* namePart = NamePart(renamed);
        StrCopyBounded(namePart, answerName, sizeof(renamed) - static_cast<size_t>(namePart - renamed));
      } else {
        SanitizedName(answerName, renamed);
      }
      if (!IsSafeOutputName(renamed)) continue;
      StrCopyBounded(name, renamed, kNameSize);
      if (wideName != nullptr) wideName[0] = 0;
    }
  }
  if (file != nullptr && file->Create(name, WideOrNull(wideName))) return true;
  ClearAttributes(name, WideOrNull(wideName));
  MakeFolderTree(name, WideOrNull(wideName), true);
  if (file != nullptr) return file->Create(name, WideOrNull(wideName));
  return DeleteByName(name, WideOrNull(wideName));
}

bool Extractor::FreeShortNameAlias(const char* name, const wchar16* wideName) {
  FoundEntry found;
  if (!LookUpOne(name, WideOrNull(wideName), &found)) return false;
  if (found.name[0] == 0 || found.shortName[0] == 0) return false;
  const char* longPart = NamePart(found.name);
  if (CompareNoCase(longPart, found.shortName) == 0) return false;
  if (CompareNoCase(NamePart(name), found.shortName) != 0) return false;

  char folder[kNameSize];
  FolderPart(name, folder);
  size_t folderLength = strlen(folder);
  char temp[kNameSize];
  bool tempFree = false;
  for (int number = 0; number < 10000; number += 123) {
    StrCopyBounded(temp, folder, sizeof(temp));
    Format(temp + folderLength, sizeof(temp) - folderLength, "rtmp%d", number);
    if (!NameExists(temp, nullptr)) {
      tempFree = true;
      break;
    }
  }
  if (!tempFree) return false;

  char longName[kNameSize];
  StrCopyBounded(longName, folder, sizeof(longName));
  StrCopyBounded(longName + folderLength, longPart, sizeof(longName) - folderLength);
  if (!RenameFile(longName, temp)) return false;
  // With the long name gone the alias is free: occupy it while the file
  // comes back, so that the system gives the file another alias.
  FileHandle placeholder;
  bool occupied = !NameExists(name, nullptr) && placeholder.Create(name, nullptr);
  RenameFile(temp, longName);
  if (occupied) placeholder.CloseAndDelete();
  return true;
}

void ExtractAll(const char* moduleFileName) {
  ExtractionCommand* command = new (std::nothrow) ExtractionCommand;
  Extractor* extractor = command != nullptr ? new (std::nothrow) Extractor : nullptr;
  if (extractor == nullptr) ReportOutOfMemory();
  command->commandLetter = 'X';
  command->includeMasks.AddString("*");
  command->archiveNames.AddString(moduleFileName);
  command->restoreSecurity = true;
  extractor->RunExtraction(command);
  delete extractor;
  Wipe(command->password, sizeof(command->password));
  delete command;
}
