#pragma once
// The one file object: a system handle with the file's ANSI and UTF-16
// names. Failures are reported through the error reports (most of them end
// the run); every open file is known to the OpenFileRegistry so that a fatal
// exit can close everything and delete half-written output.
#include "platform/file_system.h"
#include "platform/types.h"

enum SeekOrigin { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };

constexpr intptr_t kInvalidHandle = -1;

class FileHandle {
 public:
  FileHandle();
  virtual ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool Open(const char* name, const wchar16* wideName, bool update = false, bool shareWrite = false);
  bool OpenOrReport(const char* name, const wchar16* wideName);
  bool Create(const char* name, const wchar16* wideName);
  // Create, but only where nothing of that name exists yet: false leaves an
  // existing file or folder untouched.
  bool CreateNew(const char* name, const wchar16* wideName);
  bool CreateWithMode(const char* name, const wchar16* wideName, bool onlyNew);
  bool CreateOrReport(const char* name, const wchar16* wideName);

  int32_t Read(void* buffer, int32_t count);
  int32_t ReadOnce(void* buffer, int32_t count);
  uint8_t ReadByte();
  void Write(const void* buffer, size_t size);

  bool TrySeek(int64_t offset, SeekOrigin origin);
  bool Seek(int64_t offset, SeekOrigin origin);
  int64_t Tell();
  int64_t Size();
  bool Truncate();
  void Presize(int64_t size);

  bool Close();
  bool CloseAndDelete();
  static bool CloseAll();

  bool SetTimes(const DateTime* modified, const DateTime* created, const DateTime* accessed);
  bool SetAttributes(uint32_t attributes);
  bool IsDeviceOrPipe();
  bool IsOpen() const { return handle != kInvalidHandle; }

  intptr_t handle = kInvalidHandle;
  bool createdForWrite = false;
  bool reportErrors = true;
  char name[kNameSize] = {};
  wchar16 wideName[kNameSize] = {};
  int32_t closeCount = 0;
};

// Saves a file's position and restores it when it ends, unless the file was
// closed in between.
class FilePositionGuard {
 public:
  explicit FilePositionGuard(FileHandle& file);
  ~FilePositionGuard();
  FilePositionGuard(const FilePositionGuard&) = delete;
  FilePositionGuard& operator=(const FilePositionGuard&) = delete;

 private:
  FileHandle& file_;
  int64_t saved_;
  int32_t closeCount_;
};

constexpr int kOpenFileSlots = 256;
extern FileHandle* openFileRegistry[kOpenFileSlots];

// Major version on the NT family, 0 otherwise (always 0 on POSIX: the
// narrow UTF-8 names are the native ones there).
uint32_t NtMajorVersion();
