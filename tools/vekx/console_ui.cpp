/*
 * Implements the console side of the extraction engine's dialogs. Log lines go to stdout and
 * errors to stderr, with control characters masked. Prompts and answers use the controlling
 * terminal, opened directly, so they work while the standard streams are redirected. Most methods
 * clear the progress line and flush stdout before writing to stderr, so the two streams do not mix
 * mid-line. A typed password is read without echo and wiped from the local buffer.
 */
#include "console_ui.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/paths.h"
#include "platform/text.h"

namespace vekx {

void PrintSanitized(FILE* out, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++)
    fputc((*p < 0x20 || *p == 0x7F) ? '?' : *p, out);
}

// Errors are printed even in quiet mode.
void ConsoleUserInterface::AppendLogLine(bool error, const char* text) {
  progress_.Clear();
  if (error) {
    fflush(stdout);
    PrintSanitized(stderr, text);
    fputc('\n', stderr);
    return;
  }
  if (quiet_) return;
  PrintSanitized(stdout, text);
  fputc('\n', stdout);
}

namespace {

// Writes through a volatile pointer so the compiler does not drop the zeroing as an unused store.
void WipeBuffer(char* data, size_t size) {
  volatile char* p = data;
  while (size-- != 0) *p++ = 0;
}

}  // namespace

bool ReadTerminalLine(const char* prompt, char* out, size_t size, bool echo) {
  if (size == 0) return false;
  out[0] = 0;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  fflush(stdout);
  (void)!write(fd, prompt, strlen(prompt));
  termios saved{};
  bool restore = false;
  // Echo is turned off, but ECHONL still echoes the newline. TCSAFLUSH drops input typed before
  // the prompt, and the old mode is restored only if the change succeeded.
  if (!echo && tcgetattr(fd, &saved) == 0) {
    termios quietMode = saved;
    quietMode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quietMode.c_lflag |= ECHONL;
    restore = tcsetattr(fd, TCSAFLUSH, &quietMode) == 0;
  }
  size_t length = 0;
  bool gotLine = false;
  for (;;) {
    char c;
    ssize_t n = read(fd, &c, 1);
    // End of input, or a read error before a newline, counts as no answer.
    if (n <= 0) break;
    if (c == '\n' || c == '\r') {
      gotLine = true;
      break;
    }
    // Longer input is cut; the rest of the line is read and dropped.
    if (length + 1 < size) out[length++] = c;
  }
  out[length] = 0;
  if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  // Partly typed input, which may be a password, is wiped when no line was completed.
  if (!gotLine) WipeBuffer(out, size);
  return gotLine;
}

bool ConsoleUserInterface::AskRetryWrite(const char* message) {
  progress_.Clear();
  char answer[16];
  for (;;) {
    fflush(stdout);
    PrintSanitized(stderr, message);
    fputc('\n', stderr);
    if (!ReadTerminalLine("[R]etry or [C]ancel? ", answer, sizeof(answer), true)) return false;
    // Only the first character counts, in either case; any other answer, including an empty line,
    // asks again.
    int c = tolower(static_cast<unsigned char>(answer[0]));
    if (c == 'r') return true;
    if (c == 'c') return false;
  }
}

// Returns -1 when there is no terminal at all, 0 when the input ends, and 1 with the password
// copied to out.
int ConsoleUserInterface::ShowPasswordDialog(const char* entryName, char* out) {
  progress_.Clear();
  char prompt[kNameSize + 64];
  char shown[kNameSize];
  StrCopyBounded(shown, entryName, sizeof(shown));
  for (char* p = shown; *p != 0; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = '?';
  snprintf(prompt, sizeof(prompt), "Enter password for the encrypted file %s: ", shown);
  char typed[kPasswordSize];
  // Opened only to learn whether a terminal exists before prompting.
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    fflush(stdout);
    fputs("vekx: the archive is encrypted and there is no terminal to ask for the password (use -p)\n", stderr);
    return -1;
  }
  close(fd);
  if (!ReadTerminalLine(prompt, typed, sizeof(typed), false)) return 0;
  StrCopyBounded(out, typed, kPasswordSize);
  WipeBuffer(typed, sizeof(typed));
  return 1;
}

ReplaceChoice ConsoleUserInterface::ShowReplaceDialog(const char* name) {
  progress_.Clear();
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
  if (fd < 0) {
    // Without a terminal the existing file is kept; say so, since the
    // extraction itself reports nothing for a skipped file.
    fflush(stdout);
    PrintSanitized(stderr, name);
    fputs(" already exists and is kept (-o+ replaces existing files)\n", stderr);
    return ReplaceChoice::NotShown;
  }
  close(fd);
  fflush(stdout);
  fputs("The following file already exists: ", stderr);
  PrintSanitized(stderr, name);
  fputc('\n', stderr);
  char answer[16];
  for (;;) {
    if (!ReadTerminalLine("Replace it? [Y]es/[N]o/[A]ll/n[E]ver/[R]ename/[C]ancel ", answer, sizeof(answer), true))
      return ReplaceChoice::Cancel;
    switch (tolower(static_cast<unsigned char>(answer[0]))) {
      case 'y': return ReplaceChoice::Yes;
      case 'n': return ReplaceChoice::No;
      case 'a': return ReplaceChoice::YesToAll;
      case 'e': return ReplaceChoice::NoToAll;
      case 'r': return ReplaceChoice::Rename;
      case 'c': return ReplaceChoice::Cancel;
      default: break;
    }
  }
}

bool ConsoleUserInterface::ShowRenameDialog(char* name) {
  // The rename dialog takes at most 79 characters.
  char typed[80];
  // End of input or an empty line cancels and leaves the name as it was.
  if (!ReadTerminalLine("New name: ", typed, sizeof(typed), true) || typed[0] == 0) return false;
  StrCopyBounded(name, typed, kNameSize);
  return true;
}

bool ConsoleUserInterface::ShowNextVolumeDialog(char* name) {
  progress_.Clear();
  fflush(stdout);
  fputs("Next volume is required: ", stderr);
  PrintSanitized(stderr, name);
  fputc('\n', stderr);
  char typed[kNameSize];
  if (!ReadTerminalLine("Press Enter to try again, type another name, or end the input to cancel: ", typed,
                        sizeof(typed), true))
    return false;
  // An empty line keeps the name, so pressing Enter retries the same volume.
  if (typed[0] != 0) StrCopyBounded(name, typed, kNameSize);
  return true;
}

void ConsoleUserInterface::SetProgressAmount(uint64_t total, uint64_t done) {
  // The amounts start again in each volume.
  if (done < lastDone_) {
    earlierVolumes_ += lastDone_;
    volume_++;
  }
  lastDone_ = done;
  char note[32] = "";
  if (volume_ > 1) snprintf(note, sizeof(note), "  volume %d", volume_);
  // The percentage is of the current volume: 50 of 200 gives 25, a done above total shows 100, and
  // a zero total shows 0.
  uint32_t percent = total == 0 ? 0 : uint32_t(done >= total ? 100 : done * 100 / total);
  progress_.Show(percent, earlierVolumes_ + done, note);
}

}  // namespace vekx
