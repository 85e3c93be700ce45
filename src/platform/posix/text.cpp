// POSIX backend: memory, code pages (ANSI is UTF-8, OEM is CP437),
// case-insensitive comparison.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "platform/paths.h"
#include "platform/posix/native_name.h"
#include "platform/text.h"

// Blocks this large are mainly the PPM model's heap, which the model
// reaches at random: on 2 MiB pages those lookups miss the TLB far less
// often, and PPM decoding runs about a seventh faster.
constexpr size_t kHugePage = size_t{2} << 20;

void* MemAlloc(size_t size) {
  if (size >= 2 * kHugePage) {
    size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, rounded) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(block, rounded, MADV_HUGEPAGE);  // a hint: refused, it costs nothing
#endif
    return block;
  }
  return malloc(size != 0 ? size : 1);
}

void* MemAllocZeroed(size_t size) { return calloc(size != 0 ? size : 1, 1); }

void MemFree(void* block) { free(block); }

void* MemRealloc(void* block, size_t size) {
  if (block == nullptr) return MemAlloc(size);
  return realloc(block, size != 0 ? size : 1);
}

// UTF-8 has no lead bytes in the double-byte sense: every byte stands for
// itself when names are taken apart.
void InitLeadByteTable() {
  memset(leadBytes.lead, 0, sizeof(leadBytes.lead));
  leadBytes.multiByte = false;
}

namespace {

// CP437: the upper half (the lower half is ASCII).
const uint16_t kCp437[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C,
    0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, 0x0019,
    0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The OEM byte of a code point, or -1.
int OemByte(uint32_t c) {
  if (c < 0x80) return int(c);
  for (int i = 0x80; i < 0x100; i++)
    if (kCp437[i] == c) return i;
  return -1;
}

// Decodes one UTF-8 character; a malformed byte comes back as itself in
// the range U+DC80..U+DCFF (never a real character) and counts one byte.
uint32_t DecodeUtf8(const unsigned char* s, size_t available, size_t* used) {
  uint32_t b = s[0];
  *used = 1;
  if (b < 0x80) return b;
  int trail;
  uint32_t c, minimum;
  if ((b & 0xE0) == 0xC0) {
    trail = 1, c = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    trail = 2, c = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    trail = 3, c = b & 0x07, minimum = 0x10000;
  } else {
    return 0xDC00 + b;
  }
  if (size_t(trail) >= available) return 0xDC00 + b;
  for (int k = 1; k <= trail; k++) {
    if ((s[k] & 0xC0) != 0x80) return 0xDC00 + b;
    c = (c << 6) | (s[k] & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xDC00 + b;
  *used = size_t(trail) + 1;
  return c;
}

// Simple upper-case mapping of the letters names commonly hold: Latin,
// Greek and Cyrillic.
uint32_t UpperCase(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1u;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

bool NarrowToWide(const char* src, wchar16* dst, size_t dstUnits) {
  if (dstUnits == 0) return false;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t available = strlen(src);
  size_t out = 0;
  while (available > 0) {
    size_t used;
    uint32_t c = DecodeUtf8(s, available, &used);
    if (c >= 0xDC80 && c <= 0xDCFF) c = 0xFFFD;  // as the system converter does
    size_t units = c > 0xFFFF ? 2 : 1;
    if (out + units >= dstUnits) {
      dst[0] = 0;
      return false;
    }
    if (units == 2) {
      dst[out++] = wchar16(0xD800 + ((c - 0x10000) >> 10));
      dst[out++] = wchar16(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      dst[out++] = wchar16(c);
    }
    s += used;
    available -= used;
  }
  dst[out] = 0;
  return true;
}

bool WideToNarrow(const wchar16* src, char* dst, size_t dstBytes) {
  // The ANSI code page is UTF-8 here. A text that does not fit gives an
  // empty name, never a cut one.
  if (WideToUtf8(src, dst, dstBytes)) return true;
  if (dstBytes > 0) dst[0] = 0;
  return false;
}

void OemToAnsi(const char* src, char* dst) {
  // UTF-8 may be longer than the OEM text: bounded to a name buffer, whole
  // characters only.
  char scratch[kNameSize];
  size_t out = 0;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(src); *s != 0; s++) {
    char bytes[4];
    size_t n = EncodeUtf8(kCp437[*s], bytes);
    if (out + n > size_t(kNameSize - 1)) break;
    memcpy(scratch + out, bytes, n);
    out += n;
  }
  memcpy(dst, scratch, out);
  dst[out] = 0;
}

void AnsiToOem(const char* src, char* dst) {
  char scratch[kNameSize];
  size_t out = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t available = strlen(src);
  while (available > 0 && out < size_t(kNameSize - 1)) {
    size_t used;
    int byte = OemByte(DecodeUtf8(s, available, &used));
    scratch[out++] = byte >= 0 ? char(byte) : '?';
    s += used;
    available -= used;
  }
  memcpy(dst, scratch, out);
  dst[out] = 0;
}

char ToUpperOem(char c) {
  int upper = OemByte(UpperCase(kCp437[static_cast<unsigned char>(c)]));
  return upper >= 0 ? char(upper) : c;
}

unsigned char OsCharUpper(unsigned char c) {
  // Bytes of UTF-8 sequences have no case of their own.
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

int OsCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  size_t restA = size_t(lengthA), restB = size_t(lengthB);
  while (restA > 0 && restB > 0) {
    size_t usedA, usedB;
    uint32_t ca = UpperCase(DecodeUtf8(p, restA, &usedA));
    uint32_t cb = UpperCase(DecodeUtf8(q, restB, &usedB));
    if (ca != cb) return ca < cb ? -1 : 1;
    p += usedA, restA -= usedA;
    q += usedB, restB -= usedB;
  }
  if (restA == restB) return 0;
  return restA < restB ? -1 : 1;
}

static void CopyNameOnFailure(const char* name, char* out) {
  if (out != name) StrCopyBounded(out, name, kNameSize);
}

void GetFullPath(const char* name, char* out) {
  // Joined with the current folder and cleared of "." and "..", like the
  // system call of the Windows build; the name need not exist.
  char path[kNativeNameSize];
  char full[kNativeNameSize];
  if (!NativeName(name, nullptr, path)) return CopyNameOnFailure(name, out);
  size_t length = 0;
  if (path[0] != '/') {
    if (getcwd(full, sizeof(full)) == nullptr) return CopyNameOnFailure(name, out);
    length = strlen(full);
  }
  size_t pathLength = strlen(path);
  if (length + 1 + pathLength >= sizeof(full)) return CopyNameOnFailure(name, out);
  full[length] = '/';
  memcpy(full + length + 1, path, pathLength + 1);
  // Rebuilt component by component; never longer than `full`.
  char result[kNativeNameSize];
  size_t used = 0;
  for (const char* p = full; *p != 0;) {
    while (*p == '/') p++;
    const char* end = p;
    while (*end != 0 && *end != '/') end++;
    size_t n = size_t(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (used > 0 && result[used - 1] != '/') used--;
      if (used > 0) used--;
    } else if (n != 0 && !(n == 1 && p[0] == '.')) {
      result[used++] = '/';
      memcpy(result + used, p, n);
      used += n;
    }
    p = end;
  }
  if (used == 0) result[used++] = '/';
  if (used >= size_t(kNameSize)) return CopyNameOnFailure(name, out);
  memcpy(out, result, used);
  out[used] = 0;
}
