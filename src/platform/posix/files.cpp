// POSIX backend: files, folders, attributes and listings.
#include <dirent.h>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/posix/native_name.h"

// Narrow names are the native ones here.
uint32_t NtMajorVersion() { return 0; }

namespace {

int Fd(intptr_t handle) { return int(handle); }

// Attributes as the rest of the program knows them: read-only is a missing
// owner write permission; a plain file carries the archive bit, as a new
// file does on Windows.
uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  // Only the owner's bit counts: a file with mode 0464 reads as read-only even though its group
  // may write it.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

// stat follows a link to its target; when that target is missing, lstat reports the link itself.
bool StatName(const char* path, struct stat* st) {
  // A dangling link still exists as a name.
  return stat(path, st) == 0 || lstat(path, st) == 0;
}

void FillFound(const struct stat& st, OsFindData* data) {
  data->shortName[0] = 0;
  // Folders report size 0 whatever st_size holds, and with no short names here shortName stays
  // empty.
  data->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  data->attributes = AttributesOf(st);
  data->writeTime = TimespecToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data->accessTime = TimespecToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  // No creation time is kept; the modification time stands in for it.
  data->creationTime = data->writeTime;
}

// State of one listing, reached through the handle OsFindFirst returns and freed by OsFindClose;
// dir stays null for a lookup of one name, so OsFindNext then finds nothing more.
struct Search {
  DIR* dir;
  char folder[kNativeNameSize];  // with its trailing '/', or empty
  char pattern[kNameSize];
};

}  // namespace

intptr_t OsOpenFile(const char* name, const wchar16* wideName, bool update, bool shareWrite) {
  (void)shareWrite;  // no mandatory locking here
  char path[kNativeNameSize];
  if (!NativeName(name, wideName, path)) return kInvalidHandle;
  int fd;
  // Retried while a signal interrupts the call; O_CLOEXEC keeps the descriptor from child
  // processes.
  do fd = open(path, (update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidHandle;
  // A folder is not a file to read, as on Windows.
  struct stat st;
  // A failed fstat is handled like a folder: the descriptor is closed and errno is EISDIR either
  // way.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return kInvalidHandle;
  }
  return fd;
}

intptr_t OsCreateFile(const char* name, const wchar16* wideName, bool onlyNew) {
  char path[kNativeNameSize];
  if (!NativeName(name, wideName, path)) return kInvalidHandle;
  int fd;
  // With onlyNew, O_EXCL fails on an existing name; otherwise an existing file is cut to zero
  // length. The mode 0666 is narrowed by the umask.
  do fd = open(path, O_RDWR | O_CREAT | (onlyNew ? O_EXCL : O_TRUNC) | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? kInvalidHandle : fd;
}

bool OsRead(intptr_t handle, void* buffer, uint32_t count, uint32_t* done) {
  // Fills the buffer unless the end comes first: a short count means the end.
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = read(Fd(handle), p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    // An error after some bytes were read counts as success with the partial count; with nothing
    // read it fails.
    if (n < 0) {
      *done = total;
      return total > 0;
    }
    if (n == 0) break;
    total += uint32_t(n);
  }
  *done = total;
  return true;
}

bool OsWrite(intptr_t handle, const void* buffer, uint32_t size, uint32_t* done) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < size) {
    ssize_t n = write(Fd(handle), p + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes would loop for ever, so it ends here and is reported as a full
    // disk.
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      *done = total;
      return false;
    }
    total += uint32_t(n);
  }
  *done = total;
  return true;
}

bool OsSeek(intptr_t handle, int64_t offset, int origin, int64_t* position) {
  static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // Origins 0, 1 and 2 stand for start, current position and end; anything else is refused before
  // the table is indexed.
  if (origin < 0 || origin > 2) {
    errno = EINVAL;
    return false;
  }
  off_t result = lseek(Fd(handle), off_t(offset), whence[origin]);
  if (result < 0) return false;
  *position = int64_t(result);
  return true;
}

bool OsTruncate(intptr_t handle) {
  // The file is cut at, or extended to, the current position, so the caller seeks first.
  off_t position = lseek(Fd(handle), 0, SEEK_CUR);
  return position >= 0 && ftruncate(Fd(handle), position) == 0;
}

bool OsClose(intptr_t handle) { return close(Fd(handle)) == 0; }

bool OsIsDeviceOrPipe(intptr_t handle) {
  struct stat st;
  // Character devices, FIFOs and sockets count; a handle that fstat fails on does not.
  return fstat(Fd(handle), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// times[0] is the access time and times[1] the modification time, as futimens and utimensat take
// them; UTIME_OMIT keeps that time unchanged, and tv_sec is then ignored.
static void ToTimespecs(const FileTime* accessed, const FileTime* modified, struct timespec* times) {
  const FileTime* given[2] = {accessed, modified};
  for (int i = 0; i < 2; i++) {
    if (given[i] == nullptr) {
      times[i].tv_sec = 0;
      times[i].tv_nsec = UTIME_OMIT;
    } else {
      int64_t seconds;
      long nanoseconds;
      // FileTimeToTimespec rounds towards earlier times, so nanoseconds stay within 0..999999999
      // even before 1970.
      FileTimeToTimespec(*given[i], &seconds, &nanoseconds);
      times[i].tv_sec = time_t(seconds);
      times[i].tv_nsec = nanoseconds;
    }
  }
}

bool OsSetFileTimes(intptr_t handle, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  (void)created;  // not kept by the system
  if (accessed == nullptr && modified == nullptr) return true;
  struct timespec times[2];
  ToTimespecs(accessed, modified, times);
  return futimens(Fd(handle), times) == 0;
}

bool OsSetTimesByName(const char* name, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  (void)created;
  char path[kNativeNameSize];
  // The name is converted before the early return, so a name too long fails even when no time is
  // to be set.
  if (!NativeName(name, nullptr, path)) return false;
  if (accessed == nullptr && modified == nullptr) return true;
  struct timespec times[2];
  ToTimespecs(accessed, modified, times);
  // Flags 0 follow a symbolic link and set the times of its target.
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool OsCanSetFolderTimes() { return true; }

bool OsDeleteFile(const char* name, const wchar16* wideName) {
  char path[kNativeNameSize];
  return NativeName(name, wideName, path) && unlink(path) == 0;
}

bool OsRenameFile(const char* from, const char* to) {
  char source[kNativeNameSize], target[kNativeNameSize];
  if (!NativeName(from, nullptr, source) || !NativeName(to, nullptr, target)) return false;
  // Like MoveFileA: never replace an existing target.
  struct stat info;
  // lstat also sees a dangling link, which counts as an existing target; rename on its own would
  // replace the target.
  if (lstat(target, &info) == 0) return false;
  return rename(source, target) == 0;
}

int OsCreateDir(const char* name, const wchar16* wideName) {
  char path[kNativeNameSize];
  if (!NativeName(name, wideName, path)) return 1;
  if (mkdir(path, 0777) == 0) return 0;
  // 0 is success, 2 a parent path that is missing or not a folder, 1 any other failure, such as an
  // existing name or a name too long.
  return errno == ENOENT || errno == ENOTDIR ? 2 : 1;
}

uint32_t OsGetAttributes(const char* name, const wchar16* wideName) {
  char path[kNativeNameSize];
  struct stat st;
  if (!NativeName(name, wideName, path) || !StatName(path, &st)) return kInvalidAttributes;
  return AttributesOf(st);
}

bool OsSetAttributes(const char* name, const wchar16* wideName, uint32_t attributes) {
  char path[kNativeNameSize];
  struct stat st;
  if (!NativeName(name, wideName, path) || stat(path, &st) != 0) return false;
  // Only the permission, set-id and sticky bits are kept for chmod.
  mode_t mode = st.st_mode & 07777;
  mode_t wanted;
  if (attributes & kAttrReadOnly) {
    wanted = mode & ~mode_t(0222);
  } else {
    // Writable again for the owner, and for the others who may read it as
    // far as the umask lets them.
    mode_t mask = umask(0);
    umask(mask);
    // Example: mode 0444 with umask 022 gives (0444 >> 1) & 0222 = 0222, less 022 leaves 0200, and
    // with S_IWUSR the result is 0644. The umask can only be read by setting it, hence the second
    // call that restores it.
    wanted = mode | S_IWUSR | ((mode & 0444) >> 1 & 0222 & ~mask);
  }
  // Hidden, system and archive have no counterpart here.
  return wanted == mode || chmod(path, wanted) == 0;
}

intptr_t OsFindFirst(const char* pattern, const wchar16* widePattern, OsFindData* data) {
  char path[kNativeNameSize];
  if (!NativeName(pattern, widePattern, path)) return kInvalidHandle;
  Search* search = static_cast<Search*>(MemAlloc(sizeof(Search)));
  if (search == nullptr) return kInvalidHandle;
  search->dir = nullptr;
  const char* slash = strrchr(path, '/');
  const char* namePart = slash != nullptr ? slash + 1 : path;
  size_t folderLength = size_t(namePart - path);
  memcpy(search->folder, path, folderLength);
  search->folder[folderLength] = 0;
  StrCopyBounded(search->pattern, namePart, kNameSize);
  intptr_t handle = reinterpret_cast<intptr_t>(search);
  if (strpbrk(search->pattern, "*?") == nullptr) {
    // One name: looked up directly, with the case it was given in.
    struct stat st;
    // An empty name part, as in "dir/", finds nothing; otherwise the name must exist.
    if (search->pattern[0] != 0 && StatName(path, &st)) {
      data->wide = false;
      StrCopyBounded(data->name, search->pattern, kNameSize);
      data->wideName[0] = 0;
      FillFound(st, data);
      return handle;
    }
  } else {
    // An empty folder means the current one; the first match comes from OsFindNext, and a folder
    // with no match fails like a missing one.
    search->dir = opendir(folderLength != 0 ? search->folder : ".");
    if (search->dir != nullptr && OsFindNext(handle, data)) return handle;
  }
  // Each failure after the allocation frees the search, so the caller is left with nothing to
  // close.
  OsFindClose(handle);
  return kInvalidHandle;
}

bool OsFindNext(intptr_t handle, OsFindData* data) {
  Search* search = reinterpret_cast<Search*>(handle);
  if (search->dir == nullptr) return false;
  while (struct dirent* entry = readdir(search->dir)) {
    // Names are matched as Windows does: without regard to case.
    if (!MatchWildcard(search->pattern, entry->d_name)) continue;
    char path[kNativeNameSize];
    size_t folderLength = strlen(search->folder);
    size_t nameLength = strlen(entry->d_name);
    // Names too long for data->name or for the joined path are skipped, never cut.
    if (nameLength >= size_t(kNameSize) || folderLength + nameLength >= sizeof(path)) continue;
    memcpy(path, search->folder, folderLength);
    memcpy(path + folderLength, entry->d_name, nameLength + 1);
    struct stat st;
    if (!StatName(path, &st)) continue;  // gone in between
    data->wide = false;
    memcpy(data->name, entry->d_name, nameLength + 1);
    data->wideName[0] = 0;
    FillFound(st, data);
    return true;
  }
  return false;
}

void OsFindClose(intptr_t handle) {
  Search* search = reinterpret_cast<Search*>(handle);
  if (search->dir != nullptr) closedir(search->dir);
  MemFree(search);
}
