#include "extract/output_name.h"

namespace {

inline bool IsSeparator(uint32_t c) { return c == '\\' || c == '/'; }

// A component that walks up: "..", and on Windows also ".." padded with
// spaces or further dots mixed with spaces, which the system may trim back
// to "..". A plain run of three or more dots is an ordinary name there.
template <typename Char>
bool IsClimbingComponent(const Char* begin, const Char* end) {
  int dots = 0;
  int spaces = 0;
  for (const Char* p = begin; p < end; p++) {
    if (*p == '.')
      dots++;
    else if (*p == ' ')
      spaces++;
    else
      return false;
  }
  if (dots == 2 && spaces == 0) return true;
  return dots >= 2 && spaces > 0;
}

template <typename Char>
bool IsSafe(const Char* name) {
  if (name == nullptr || name[0] == 0) return false;
  // Absolute, UNC and drive-relative names.
  if (IsSeparator(static_cast<uint32_t>(name[0]))) return false;
  if (name[1] == ':') return false;
  const Char* start = name;
  for (const Char* p = name;; p++) {
    if (*p == 0 || IsSeparator(static_cast<uint32_t>(*p))) {
      if (IsClimbingComponent(start, p)) return false;
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return true;
}

}  // namespace

bool IsSafeOutputName(const char* name) { return IsSafe(name); }
bool IsSafeOutputNameW(const wchar16* name) { return name == nullptr || name[0] == 0 || IsSafe(name); }
