// POSIX backend: process-level services.
#include "platform/system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/paths.h"
#include "platform/posix/native_name.h"

uint32_t TickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds of the monotonic clock, cut to 32 bits, so the count wraps about every 49.7 days.
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

bool ModuleFileName(char* out, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", out, size);
  // readlink adds no terminator and cuts silently; a result filling the whole buffer may be cut,
  // so it fails.
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}

const char* CommandLine() {
  // The arguments joined by blanks, quoted where they hold one, as the
  // Windows command line would carry them.
  static char line[2 * kScriptLineSize];
  // Built once and kept; a failure returns nullptr without setting made, so a later call tries
  // again.
  static bool made = false;
  if (made) return line;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  char raw[2 * kScriptLineSize];
  // Arguments arrive separated by NUL bytes; one byte is kept back for the terminator after the
  // last.
  ssize_t n = read(fd, raw, sizeof(raw) - 1);
  close(fd);
  if (n < 0) return nullptr;
  raw[n] = 0;
  size_t out = 0;
  for (ssize_t i = 0; i < n;) {
    const char* arg = raw + i;
    size_t length = strlen(arg);
    // Example: arguments tool, "a b" and an empty one give: tool "a b" "". An argument that no
    // longer fits is dropped with all after it.
    bool quote = length == 0 || strpbrk(arg, " \t") != nullptr;
    size_t need = (out > 0 ? 1 : 0) + length + (quote ? 2 : 0);
    if (out + need >= sizeof(line)) break;
    if (out > 0) line[out++] = ' ';
    if (quote) line[out++] = '"';
    memcpy(line + out, arg, length);
    out += length;
    if (quote) line[out++] = '"';
    i += ssize_t(length) + 1;
  }
  line[out] = 0;
  made = true;
  return line;
}

bool SetEnvVar(const char* name, const char* value) {
  return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

bool ExpandEnvironment(const char* src, char* dst, size_t dstSize) {
  if (dstSize == 0) return false;
  // %NAME% is replaced by the variable's value; an unknown name or a lone
  // percent sign stays as it is.
  size_t out = 0;
  auto put = [&](const char* text, size_t n) {
    if (out + n >= dstSize) return false;
    memcpy(dst + out, text, n);
    out += n;
    return true;
  };
  const char* p = src;
  while (*p != 0) {
    const char* end = *p == '%' ? strchr(p + 1, '%') : nullptr;
    // "%%" and a lone '%' fail this test, so one '%' is copied and the scan moves on by one byte.
    if (end != nullptr && end > p + 1) {
      char name[kNameSize];
      size_t length = size_t(end - p - 1);
      const char* value = nullptr;
      if (length < sizeof(name)) {
        memcpy(name, p + 1, length);
        name[length] = 0;
        value = getenv(name);
      }
      // An unknown or too long name is copied back with both percent signs; put always leaves room
      // for the terminator.
      bool fits = value != nullptr ? put(value, strlen(value)) : put(p, length + 2);
      // Output that does not fit leaves dst empty rather than cut.
      if (!fits) {
        dst[0] = 0;
        return false;
      }
      p = end + 1;
    } else {
      if (!put(p, 1)) {
        dst[0] = 0;
        return false;
      }
      p++;
    }
  }
  dst[out] = 0;
  return true;
}

bool GetCurrentDir(char* out, size_t size) {
  if (size == 0) return false;
  if (getcwd(out, size) != nullptr) return true;
  out[0] = 0;
  return false;
}

bool SetCurrentDir(const char* path) {
  char native[kNativeNameSize];
  return NativeName(path, nullptr, native) && chdir(native) == 0;
}

bool GetTempDir(char* out, size_t size) {
  // With its trailing separator, as on Windows.
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || dir[0] == 0) dir = "/tmp";
  size_t length = strlen(dir);
  // dir is never empty here, so its last byte can be read.
  bool slash = dir[length - 1] == '/';
  if (length + (slash ? 0 : 1) >= size) {
    if (size > 0) out[0] = 0;
    return false;
  }
  memcpy(out, dir, length);
  if (!slash) out[length++] = '/';
  out[length] = 0;
  return true;
}

namespace {

struct StringEntry {
  uint32_t id;
  const char* text;
};

// The table is built from strings.inc, one entry for each VEK_STRING line.
const StringEntry kStrings[] = {
#define VEK_STRING(id, text) {id, text},
#include "resources/strings.inc"
#undef VEK_STRING
};

}  // namespace

void LoadStringResource(uint32_t id, char* out, size_t size) {
  if (size == 0) return;
  // An unknown id leaves out empty.
  out[0] = 0;
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) {
      StrCopyBounded(out, entry.text, size);
      return;
    }
  }
}

// Error codes are errno values on this platform.
uint32_t LastError() { return uint32_t(errno); }

void SetLastErrorValue(uint32_t value) { errno = int(value); }

void ExitProcessWith(int code) {
  // exit rather than _exit: the console tool's output must be flushed.
  exit(code);
}
