#pragma once
// Folder listing, folder creation, attributes and deletion.
// Every name-taking call has a narrow name and an optional wide name and
// uses the wide one on the NT family when it is present and not empty.
#include "platform/date_time.h"
#include "platform/types.h"

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

struct FoundEntry {
  char name[kNameSize];
  wchar16 wideName[kNameSize];
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;
  bool isDir;
  DateTime mtime, ctime, atime;
  char shortName[kNameSize];
  FileTime creationFileTime, accessFileTime, writeFileTime;
};

class FileFinder {
 public:
  FileFinder();
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;
  void SetPattern(const char* mask);
  bool NextMatch(FoundEntry* data);

  char mask[kNameSize];
  wchar16 wideMask[kNameSize];
  bool firstCall;
  intptr_t searchHandle;  // backend's open search, -1 when none
};

bool LookUpOne(const char* name, const wchar16* wideName, FoundEntry* data);

int CreateDir(const char* name, const wchar16* wideName, uint32_t attributes);  // 0, 1 or 2
void MakeFolderTree(const char* name, const wchar16* wideName, bool skipLast);
bool NameExists(const char* name, const wchar16* wideName);
inline bool IsDirAttr(uint32_t a) { return a != kInvalidAttributes && (a & kAttrDirectory); }
uint32_t GetAttributes(const char* name, const wchar16* wideName);
bool SetAttributes(const char* name, const wchar16* wideName, uint32_t attributes);
inline bool ClearAttributes(const char* name, const wchar16* wideName) { return SetAttributes(name, wideName, 0); }
bool DeleteByName(const char* name, const wchar16* wideName);
// Renames by narrow names (MoveFileA); false when the target exists.
bool RenameFile(const char* from, const char* to);
void SetFolderTimes(const char* name, const DateTime* mtime, const DateTime* ctime, const DateTime* atime);
