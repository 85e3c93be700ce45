#pragma once
// The extraction loop: walks every block of the archive and turns each
// selected file header into a file or folder below the current directory.
#include "extract/data_pipe.h"
#include "platform/name_list.h"
#include "platform/text.h"

class ArchiveReader;
class FileHandle;
class LzDecoder;
struct FileEntry;

struct ExtractionCommand {
  char commandLetter = 'X';
  NameList includeMasks;
  NameList archiveNames;
  char password[kPasswordSize] = {};
  bool restoreSecurity = true;
  bool setModTime = true;
  bool setCreateTime = false;
  bool setAccessTime = false;
  // Decode and check every entry, write nothing (the console tool's test).
  bool testOnly = false;
};

class Extractor {
 public:
  Extractor();
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  void RunExtraction(ExtractionCommand* command);
  void ExtractFromArchive(ExtractionCommand* command, const char* name, const wchar16* wideName);
  bool ExtractEntry(ExtractionCommand* command, ArchiveReader* reader, int headerResult);
  int SelectEntry(ExtractionCommand* command, FileEntry* entry, bool* exact);
  bool CreateOutputFile(ExtractionCommand* command, FileHandle* file, char* name, wchar16* wideName,
                        uint32_t dosModTime, uint64_t unpackedSize, bool* skipped);
  bool FreeShortNameAlias(const char* name, const wchar16* wideName);

 private:
  // The steps of ExtractEntry.
  bool SwitchVolume(ArchiveReader* reader);
  bool PassOtherBlock(ExtractionCommand* command, ArchiveReader* reader);
  bool ExtractFileEntry(ExtractionCommand* command, ArchiveReader* reader);
  bool AskEntryPassword(const FileEntry* entry, const char* narrow);
  void SetOutputNames(const FileEntry* entry, const char* narrow, const wchar16* wide);
  bool MayExtract(ExtractionCommand* command, const FileEntry* entry, const char* narrow, bool skipSolid);
  void ExtractFolder(ExtractionCommand* command, const FileEntry* entry);
  bool OpenOutput(ExtractionCommand* command, const FileEntry* entry, FileHandle* file);
  void DecodeEntry(ExtractionCommand* command, ArchiveReader* reader, FileEntry* entry, FileHandle* file,
                   const char* narrow, bool skipSolid);
  bool FinishEntry(ArchiveReader* reader, bool selected, bool doExtract);

 public:

  DataPipe pipe;
  LzDecoder* decoder;
  char password[kPasswordSize] = {};
  char outName[kNameSize] = {};
  wchar16 outWideName[kNameSize] = {};
  uint32_t filesExtracted = 0;
  uint32_t matchedCount = 0;
  bool allMatchesExact = true;
  bool lastOutputDone = false;
  bool verifyBlockSeen = false;
  bool passwordCancelled = false;
};

// The stub's extraction request: everything in moduleFileName, with full
// paths, into the current directory.
void ExtractAll(const char* moduleFileName);
