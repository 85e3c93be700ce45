#pragma once
// One line on the terminal that tells how far long work has come (percent
// and throughput), redrawn in place at most ten times a second. It stays
// off when standard error is not a terminal; other output clears it first.
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled = true) : on_(enabled && isatty(STDERR_FILENO) == 1) {}

  void Enable(bool enabled) { on_ = enabled && isatty(STDERR_FILENO) == 1; }

  // percent of the whole; bytes: processed so far, for the rate; note:
  // shown after them ("volume 2").
  void Show(uint32_t percent, uint64_t bytes, const char* note = "") {
    if (!on_) return;
    const double now = Now();
    if (start_ < 0) start_ = now;
    if (shown_ && now - last_ < 0.1) return;
    last_ = now;
    const double seconds = now - start_;
    const double rate = seconds > 0.05 ? double(bytes) / seconds / 1e6 : 0;
    if (percent > 100) percent = 100;
    fprintf(stderr, "\r%3u%%  %7.1f MB/s%s\033[K", percent, rate, note);
    fflush(stderr);
    shown_ = true;
  }

  // Removes the line, before other output and at the end.
  void Clear() {
    if (!shown_) return;
    fputs("\r\033[K", stderr);
    fflush(stderr);
    shown_ = false;
  }

 private:
  static double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }

  bool on_;
  bool shown_ = false;
  double start_ = -1;
  double last_ = 0;
};
