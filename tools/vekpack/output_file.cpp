/*
 * Writes go to a temporary file beside the target. Write advances a tracked position, while
 * WriteAt and ReadAt use absolute offsets without moving it. Finish sets the mode, flushes and
 * closes the file; Publish then renames it over the target. The destructor unlinks the temporary
 * file unless Publish succeeded.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vekpack {

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!tempName_.empty()) unlink(tempName_.c_str());
}

bool OutputFile::Create(const std::string& target, std::string* error) {
  target_ = target;
  std::vector<char> name(target.begin(), target.end());
  // sizeof counts the terminator, so the name stays NUL-terminated for mkstemp, which replaces the
  // six X's.
  const char suffix[] = ".vekpack-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof(suffix));
  fd_ = mkstemp(name.data());
  if (fd_ < 0) {
    *error = target + ": cannot create: " + strerror(errno);
    return false;
  }
  tempName_ = name.data();
  return true;
}

void OutputFile::Write(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero bytes is reported as ENOSPC.
    if (n <= 0) throw WriteFailure{target_ + ": write error: " + strerror(n < 0 ? errno : ENOSPC)};
    p += n;
    size -= size_t(n);
    pos_ += uint64_t(n);
  }
}

void OutputFile::WriteAt(uint64_t pos, const Bytes& b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t n = pwrite(fd_, b.data() + done, b.size() - done, off_t(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WriteFailure{target_ + ": write error: " + strerror(n < 0 ? errno : ENOSPC)};
    done += size_t(n);
  }
}

void OutputFile::Truncate(uint64_t size) {
  if (ftruncate(fd_, off_t(size)) != 0 || lseek(fd_, off_t(size), SEEK_SET) < 0)
    throw WriteFailure{target_ + ": cannot truncate: " + strerror(errno)};
  pos_ = size;
}

void OutputFile::ReadAt(uint64_t pos, void* data, size_t size) const {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    ssize_t n = pread(fd_, p, size, off_t(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WriteFailure{target_ + ": cannot read back: " + strerror(n < 0 ? errno : EIO)};
    p += n;
    pos += uint64_t(n);
    size -= size_t(n);
  }
}

bool OutputFile::Finish(bool executable, std::string* error) {
  // umask can only be read by setting it, so it is set to 0 and restored at once.
  mode_t mask = umask(0);
  umask(mask);
  mode_t mode = (executable ? 0777 : 0666) & ~mask;
  if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0 || close(fd_) != 0) {
    *error = target_ + ": cannot finish the file: " + strerror(errno);
    return false;
  }
  fd_ = -1;
  return true;
}

bool OutputFile::Publish(std::string* error) {
  if (rename(tempName_.c_str(), target_.c_str()) != 0) {
    *error = target_ + ": cannot replace: " + strerror(errno);
    return false;
  }
  // Clearing the name keeps the destructor from unlinking the published file.
  tempName_.clear();
  return true;
}

}  // namespace vekpack
