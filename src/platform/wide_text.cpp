// UTF-8 decoding and encoding, little-endian byte forms and the UTF-16
// string primitives.
#include "platform/text.h"

// The decoding stops at a byte that cannot start a sequence, a sequence cut short, a full
// destination or a code point above 0x10FFFF. The pointer answered is the start of the first
// character not decoded, so a caller can tell where and whether the text was cut. For example, C3
// A9 gives (0x03 << 6) | 0x29 = 0xE9.
const char* Utf8ToWide(const char* src, wchar16* dst, size_t dstUnits) {
  if (dstUnits == 0) return src;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  size_t room = dstUnits - 1;  // one unit stays for the terminator
  size_t out = 0;
  while (*s != 0) {
    uint32_t b = *s;
    uint32_t c;
    int trail;
    if (b < 0x80) {
      c = b;
      trail = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      trail = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      trail = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      trail = 3;
    } else {
      break;
    }
    int k = 1;
    for (; k <= trail; k++) {
      if ((s[k] & 0xC0) != 0x80) break;  // also stops at the terminator
      c = (c << 6) | (s[k] & 0x3F);
    }
    // A missing continuation byte leaves s on the lead byte of the incomplete sequence.
    if (k <= trail) break;
    if (out >= room) break;
    if (c <= 0xFFFF) {
      dst[out++] = wchar16(c);
    } else {
      // A code point above 0xFFFF needs two free units. U+1F600 becomes 0xF600 after the
      // subtraction, then D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
      if (out + 1 >= room || c > 0x10FFFF) break;
      c -= 0x10000;
      dst[out++] = wchar16(0xD800 + (c >> 10));
      dst[out++] = wchar16(0xDC00 + (c & 0x3FF));
    }
    s += 1 + trail;
  }
  dst[out] = 0;
  return reinterpret_cast<const char*>(s);
}

// The byte count is chosen by thresholds: below 0x80 one byte, below 0x800 two, below 0x10000
// three, else four. 0xE9 gives C3 A9.
size_t EncodeUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

// A high surrogate directly followed by a low one is joined into one code point; any other
// surrogate costs the three bytes of U+FFFD. D83D DE00 gives 0x1F600, written as F0 9F 98 80.
bool WideToUtf8(const wchar16* src, char* dst, size_t dstBytes) {
  if (dstBytes == 0) return false;
  size_t room = dstBytes - 1;
  size_t out = 0;
  for (; *src != 0; src++) {
    uint32_t c = *src;
    // Reading src[1] stays in bounds: src[0] is not the terminator, so src[1] is at worst the
    // terminator.
    if (c >= 0xD800 && c <= 0xDBFF && src[1] >= 0xDC00 && src[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (src[1] - 0xDC00);
      src++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char bytes[4];
    size_t n = EncodeUtf8(c, bytes);
    if (out + n > room) {  // never a partial character
      dst[out] = 0;
      return false;
    }
    for (size_t i = 0; i < n; i++) dst[out++] = bytes[i];
  }
  dst[out] = 0;
  return true;
}

// The low byte is written first whatever the host byte order. dst needs 2 * maxUnits bytes, and a
// terminator is written only when it falls within maxUnits.
void WideToBytesLE(const wchar16* src, uint8_t* dst, size_t maxUnits) {
  for (size_t i = 0; i < maxUnits; i++) {
    dst[2 * i] = uint8_t(src[i]);
    dst[2 * i + 1] = uint8_t(src[i] >> 8);
    if (src[i] == 0) break;
  }
}

// The reverse of WideToBytesLE: each unit is built from a low byte then a high byte, stopping
// after a zero unit or after maxUnits units.
void BytesToWideLE(const uint8_t* src, wchar16* dst, size_t maxUnits) {
  for (size_t i = 0; i < maxUnits; i++) {
    dst[i] = wchar16(src[2 * i] | (src[2 * i + 1] << 8));
    if (dst[i] == 0) break;
  }
}

size_t WideLength(const wchar16* s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// The do-while copies the terminator too. dst must have room for all of src.
wchar16* WideCopy(wchar16* dst, const wchar16* src) {
  size_t i = 0;
  do {
    dst[i] = src[i];
  } while (src[i++] != 0);
  return dst;
}

wchar16* WideCopyN(wchar16* dst, const wchar16* src, size_t n) {
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

// dst must have room for both texts and the terminator.
wchar16* WideAppend(wchar16* dst, const wchar16* src) {
  WideCopy(dst + WideLength(dst), src);
  return dst;
}

// The match is tested before the terminator, so searching for 0 answers the terminator's position.
const wchar16* WideFind(const wchar16* s, wchar16 c) {
  for (;; s++) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const wchar16* WideFindLast(const wchar16* s, wchar16 c) {
  const wchar16* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

// An empty set matches nothing and gives null.
const wchar16* WideFindAny(const wchar16* s, const wchar16* set) {
  for (; *s != 0; s++)
    for (const wchar16* p = set; *p != 0; p++)
      if (*s == *p) return s;
  return nullptr;
}

uint32_t ParseDecimalW(const wchar16* s) {
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + (*s - '0');
  return value;
}
