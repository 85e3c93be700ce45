// The formatter of messages and log lines, the same on every system. It
// takes what the Windows formatter takes (flags - 0 #, width, precision,
// h and l, and c d i u x X s %) and nothing more: no floating point and no
// %n, so that a translated message cannot write through its arguments.
// Written here rather than borrowed from the system so that a silent run of
// the stub needs no window-system library.
#include <cstring>

#include "platform/paths.h"

namespace {

// The Windows formatter's limit: 1023 characters and the terminator.
constexpr size_t kFormatLimit = 1024;
constexpr unsigned kMaxField = kFormatLimit;

struct Output {
  char* dst;
  size_t limit;  // characters, without the terminator
  size_t used = 0;

  void Put(char c) {
    if (used < limit) dst[used++] = c;
  }
  void Repeat(char c, size_t count) {
    while (count-- > 0 && used < limit) dst[used++] = c;
  }
  void Write(const char* text, size_t length) {
    size_t n = length < limit - used ? length : limit - used;
    memcpy(dst + used, text, n);
    used += n;
  }
};

unsigned ReadNumber(const char*& p) {
  unsigned value = 0;
  while (IsDigit(*p)) {
    value = value * 10 + unsigned(*p++ - '0');
    if (value > kMaxField) value = kMaxField;
  }
  return value;
}

// Digits of value in base 10 or 16, backwards from end; answers the start.
char* Digits(unsigned long value, unsigned base, bool upper, char* end) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* p = end;
  do {
    *--p = set[value % base];
    value /= base;
  } while (value != 0);
  return p;
}

}  // namespace

int FormatV(char* dst, size_t dstSize, const char* format, va_list args) {
  if (dstSize == 0) return 0;
  Output out{dst, (dstSize < kFormatLimit ? dstSize : kFormatLimit) - 1};
  for (const char* f = format; *f != 0; f++) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    f++;
    bool left = false, zero = false, alternate = false;
    for (;; f++) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else if (*f == '#') alternate = true;
      else break;
    }
    unsigned width = ReadNumber(f);
    int precision = -1;
    if (*f == '.') {
      f++;
      precision = int(ReadNumber(f));
    }
    bool isLong = false;
    if (*f == 'l') {
      isLong = true;
      f++;
    } else if (*f == 'h') {
      f++;
    }

    char number[32];
    char* numberEnd = number + sizeof(number);
    const char* body;
    size_t bodyLength;
    const char* prefix = "";
    size_t zeros = 0;  // between prefix and body
    switch (*f) {
      case 0:
        f--;  // a lone '%' at the end
        continue;
      case 'c':
        number[0] = char(va_arg(args, int));
        body = number;
        bodyLength = 1;
        break;
      case 's':
        body = va_arg(args, const char*);
        if (body == nullptr) body = "(null)";
        bodyLength = precision >= 0 ? strnlen(body, size_t(precision)) : strlen(body);
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        unsigned long magnitude;
        if (*f == 'd' || *f == 'i') {
          long value = isLong ? va_arg(args, long) : long(va_arg(args, int));
          // Negated in unsigned arithmetic: LONG_MIN has no positive twin.
          magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
          if (value < 0) prefix = "-";
        } else {
          magnitude = isLong ? va_arg(args, unsigned long) : (unsigned long)va_arg(args, unsigned);
          if (alternate && *f != 'u' && magnitude != 0) prefix = *f == 'x' ? "0x" : "0X";
        }
        unsigned base = *f == 'x' || *f == 'X' ? 16 : 10;
        body = Digits(magnitude, base, *f == 'X', numberEnd);
        bodyLength = size_t(numberEnd - body);
        if (precision == 0 && magnitude == 0) bodyLength = 0;
        if (precision >= 0 && size_t(precision) > bodyLength) zeros = size_t(precision) - bodyLength;
        // Zero padding fills the width, unless a precision or '-' is given.
        size_t taken = strlen(prefix) + zeros + bodyLength;
        if (zero && !left && precision < 0 && width > taken) zeros += width - taken;
        break;
      }
      default:  // "%%", and a letter the formatter does not know, as itself
        out.Put(*f);
        continue;
    }
    size_t prefixLength = strlen(prefix);
    size_t length = prefixLength + zeros + bodyLength;
    size_t padding = width > length ? width - length : 0;
    if (!left) out.Repeat(' ', padding);
    out.Write(prefix, prefixLength);
    out.Repeat('0', zeros);
    out.Write(body, bodyLength);
    if (left) out.Repeat(' ', padding);
  }
  dst[out.used] = 0;
  return int(out.used);
}
