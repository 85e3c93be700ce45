// The file object, the registry of open files and the position guard.
#include "platform/file_handle.h"

#include <cstring>

#include "platform/failure_reports.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/text.h"

FileHandle* openFileRegistry[kOpenFileSlots];
static int32_t closeAllNesting = 0;

namespace {

void Register(FileHandle* file) {
  // With every slot taken the file simply goes unregistered.
  for (FileHandle*& slot : openFileRegistry) {
    if (slot == nullptr) {
      slot = file;
      return;
    }
  }
}

void Unregister(FileHandle* file) {
  for (FileHandle*& slot : openFileRegistry) {
    if (slot == file) {
      slot = nullptr;
      return;
    }
  }
}

// Largest single transfer handed to the system.
constexpr uint32_t kMaxTransfer = 0x40000000;

}  // namespace

FileHandle::FileHandle() = default;

FileHandle::~FileHandle() {
  if (IsOpen()) {
    // Output that was not closed explicitly is incomplete.
    if (createdForWrite)
      CloseAndDelete();
    else
      Close();
  }
  // A slot kept by a failed close inside CloseAll must not outlive us.
  for (FileHandle*& slot : openFileRegistry)
    if (slot == this) slot = nullptr;
}

// Stores both names after a successful open (or any create): the wide one
// as given, the narrow one as given or converted from the wide one.
static void StoreNames(FileHandle* file, const char* name, const wchar16* wideName) {
  if (wideName != nullptr) {
    WideCopyN(file->wideName, wideName, kNameSize - 1);
    file->wideName[kNameSize - 1] = 0;
  } else {
    file->wideName[0] = 0;
  }
  if (name != nullptr) {
    StrCopyBounded(file->name, name, kNameSize);
  } else if (wideName == nullptr || !WideToNarrow(wideName, file->name, kNameSize)) {
    file->name[0] = 0;
  }
}

// The narrow name for the narrow call: the caller's, or the ANSI form of
// the wide one.
static const char* NarrowName(const char* name, const wchar16* wideName, char* scratch) {
  if (name != nullptr) return name;
  if (wideName == nullptr || !WideToNarrow(wideName, scratch, kNameSize)) scratch[0] = 0;
  return scratch;
}

bool FileHandle::Open(const char* newName, const wchar16* newWideName, bool update, bool shareWrite) {
  createdForWrite = false;
  if (newName == nullptr && newWideName == nullptr) return false;
  char scratch[kNameSize];
  intptr_t h = UseWideName(newWideName) ? OsOpenFile(nullptr, newWideName, update, shareWrite)
                                        : OsOpenFile(NarrowName(newName, newWideName, scratch), nullptr, update, shareWrite);
  if (h == kInvalidHandle) return false;
  handle = h;
  StoreNames(this, newName, newWideName);
  Register(this);
  return true;
}

bool FileHandle::OpenOrReport(const char* newName, const wchar16* newWideName) {
  if (Open(newName, newWideName, false, false)) return true;
  char scratch[kNameSize];
  ReportOpenFailure(NarrowName(newName, newWideName, scratch));
  return false;
}

bool FileHandle::Create(const char* newName, const wchar16* newWideName) {
  return CreateWithMode(newName, newWideName, false);
}

bool FileHandle::CreateNew(const char* newName, const wchar16* newWideName) {
  return CreateWithMode(newName, newWideName, true);
}

bool FileHandle::CreateWithMode(const char* newName, const wchar16* newWideName, bool onlyNew) {
  if (newName == nullptr && newWideName == nullptr) return false;
  char scratch[kNameSize];
  handle = UseWideName(newWideName) ? OsCreateFile(nullptr, newWideName, onlyNew)
                                    : OsCreateFile(NarrowName(newName, newWideName, scratch), nullptr, onlyNew);
  createdForWrite = true;
  StoreNames(this, newName, newWideName);
  if (!IsOpen()) return false;
  Register(this);
  return true;
}

bool FileHandle::CreateOrReport(const char* newName, const wchar16* newWideName) {
  if (Create(newName, newWideName)) return true;
  char scratch[kNameSize];
  ReportCreateFailure(NarrowName(newName, newWideName, scratch));
  return false;
}

int32_t FileHandle::ReadOnce(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  uint32_t done = 0;
  if (OsRead(handle, buffer, uint32_t(count), &done)) return int32_t(done);
  // Devices and pipes may refuse large reads; one smaller try.
  if (count > 20000 && IsDeviceOrPipe()) return ReadOnce(buffer, 20000);
  return -1;
}

int32_t FileHandle::Read(void* buffer, int32_t count) {
  int32_t n = ReadOnce(buffer, count);
  if (n != -1) return n;
  if (!reportErrors) return -1;
  ReportReadFailure(name);
}

uint8_t FileHandle::ReadByte() {
  uint8_t byte = 0;
  Read(&byte, 1);
  return byte;
}

void FileHandle::Write(const void* buffer, size_t size) {
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    uint32_t chunk = size > kMaxTransfer ? kMaxTransfer : uint32_t(size);
    for (;;) {
      uint32_t written = 0;
      if (OsWrite(handle, data, chunk, &written)) break;
      if (!reportErrors) return;
      if (!AskRetryFailedWrite(name)) ReportWriteFailure(name);
      // Write the whole chunk again from where it began, so that a part
      // that did get through is not doubled.
      if (written > 0 && written < chunk) Seek(Tell() - int64_t(written), SeekStart);
    }
    data += chunk;
    size -= chunk;
  }
}

bool FileHandle::TrySeek(int64_t offset, SeekOrigin origin) {
  if (!IsOpen()) return true;
  if (offset < 0 && origin != SeekStart) {
    offset += origin == SeekCurrent ? Tell() : Size();
    origin = SeekStart;
  }
  int64_t position;
  return OsSeek(handle, offset, origin, &position);
}

bool FileHandle::Seek(int64_t offset, SeekOrigin origin) {
  if (TrySeek(offset, origin)) return true;
  if (reportErrors) ReportSeekFailure(name);
  return false;
}

int64_t FileHandle::Tell() {
  int64_t position;
  if (OsSeek(handle, 0, SeekCurrent, &position)) return position;
  if (reportErrors) ReportSeekFailure(name);
  return -1;
}

int64_t FileHandle::Size() {
  FilePositionGuard guard(*this);
  Seek(0, SeekEnd);
  return Tell();
}

bool FileHandle::Truncate() { return OsTruncate(handle); }

void FileHandle::Presize(int64_t size) {
  if (!TrySeek(size, SeekStart)) return;
  Truncate();
  Seek(0, SeekStart);
}

bool FileHandle::Close() {
  bool ok = true;
  if (IsOpen()) {
    ok = OsClose(handle);
    // A failed close inside CloseAll keeps its slot, so that CloseAll sees it.
    if (ok || closeAllNesting == 0) Unregister(this);
    handle = kInvalidHandle;
  }
  closeCount++;
  if (!ok && reportErrors) ReportCloseFailure(name);
  return ok;
}

bool FileHandle::CloseAndDelete() {
  if (IsOpen()) Close();
  return DeleteByName(name, wideName);
}

bool FileHandle::CloseAll() {
  closeAllNesting++;
  bool all = true;
  for (FileHandle*& slot : openFileRegistry) {
    if (slot == nullptr) continue;
    FileHandle* file = slot;
    file->reportErrors = false;
    bool ok = file->createdForWrite ? file->CloseAndDelete() : file->Close();
    if (ok)
      slot = nullptr;
    else
      all = false;
  }
  closeAllNesting--;
  return all;
}

bool FileHandle::SetTimes(const DateTime* modified, const DateTime* created, const DateTime* accessed) {
  FileTime m = 0, c = 0, a = 0;
  bool haveModified = modified != nullptr && modified->year != 0;
  bool haveCreated = created != nullptr && created->year != 0;
  bool haveAccessed = accessed != nullptr && accessed->year != 0;
  if (haveModified) m = DateTimeToFileTime(*modified);
  if (haveCreated) c = DateTimeToFileTime(*created);
  if (haveAccessed) a = DateTimeToFileTime(*accessed);
  return OsSetFileTimes(handle, haveCreated ? &c : nullptr, haveAccessed ? &a : nullptr, haveModified ? &m : nullptr);
}

bool FileHandle::SetAttributes(uint32_t attributes) { return ::SetAttributes(name, wideName, attributes); }

bool FileHandle::IsDeviceOrPipe() { return IsOpen() && OsIsDeviceOrPipe(handle); }

FilePositionGuard::FilePositionGuard(FileHandle& file)
    : file_(file), saved_(file.Tell()), closeCount_(file.closeCount) {}

FilePositionGuard::~FilePositionGuard() {
  // A file closed in between (even if reopened) is left where it is.
  if (file_.closeCount == closeCount_) file_.Seek(saved_, SeekStart);
}
