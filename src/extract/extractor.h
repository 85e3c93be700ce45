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
