/*
 * Computes the CRC-32 of byte buffers, carrying the running value from one call into the next. The
 * tables are built during static initialisation, or on first use if that has not run yet.
 * Crc32Update takes single bytes until the pointer is 8-aligned, then eight bytes per step through
 * the slice tables, then the tail byte by byte.
 */
#include "platform/crc32.h"

#include <cstring>

// crcTable is the classic byte table; the seven further tables let the main
// loop take eight bytes per step (slicing by eight) with the same result.
uint32_t crcTable[256];
static uint32_t sliceTables[7][256];

void InitCrcTable() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crcTable[n] = c;
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = crcTable[n];
    for (int t = 0; t < 7; t++) {
      // Each step feeds one more zero byte, so sliceTables[t][n] is byte n followed by t+1 zero
      // bytes; the main loop thus gives its first byte table 6 and its last crcTable.
      c = crcTable[c & 0xFF] ^ (c >> 8);
      sliceTables[t][n] = c;
    }
  }
}

namespace {
struct CrcTableInit {
  CrcTableInit() { InitCrcTable(); }
} crcTableInit;

inline uint32_t Load32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t n) {
  // Entry 1 is zero only before the tables are built, which covers a call made by another file's
  // static initialiser before crcTableInit's constructor.
  if (crcTable[1] == 0) InitCrcTable();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0; n--)
    crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t lo = crc ^ Load32LE(p);
    uint32_t hi = Load32LE(p + 4);
    crc = sliceTables[6][lo & 0xFF] ^ sliceTables[5][(lo >> 8) & 0xFF] ^
          sliceTables[4][(lo >> 16) & 0xFF] ^ sliceTables[3][lo >> 24] ^
          sliceTables[2][hi & 0xFF] ^ sliceTables[1][(hi >> 8) & 0xFF] ^
          sliceTables[0][(hi >> 16) & 0xFF] ^ crcTable[hi >> 24];
  }
  // The 0 to 7 bytes left after the eight-byte steps.
  for (; n > 0; n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}
