#include "crypt/aes_tables.h"

namespace {

AesTableSet tables;

// Multiplication by x in GF(2^8) without a branch on the value.
inline uint8_t Xtime(uint8_t v) { return uint8_t((v << 1) ^ ((v >> 7) * 0x1B)); }

uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (int i = 0; i < 8; i++) {
    product ^= uint8_t(-(b & 1) & a);
    a = Xtime(a);
    b >>= 1;
  }
  return product;
}

void FillTables() {
  // Powers and logarithms of the generator 3 give the field inverses.
  uint8_t power[256], log[256];
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    log[x] = uint8_t(i);
    x = uint8_t(x ^ Xtime(x));
  }
  for (int i = 0; i < 256; i++) {
    uint8_t inverse = i == 0 ? 0 : power[(255 - log[i]) % 255];
    // The affine transform: b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
    uint32_t b = inverse;
    uint32_t s = b ^ (b << 1) ^ (b << 2) ^ (b << 3) ^ (b << 4);
    uint8_t value = uint8_t((s ^ (s >> 8)) ^ 0x63);
    tables.inverseSbox[value] = uint8_t(i);
    if (i != 0) tables.sbox[i] = value;
  }
  for (int i = 0; i < 256; i++) {
    uint8_t s = tables.inverseSbox[i];
    uint32_t column = uint32_t(Multiply(s, 0x0E)) | (uint32_t(Multiply(s, 0x09)) << 8) |
                      (uint32_t(Multiply(s, 0x0D)) << 16) | (uint32_t(Multiply(s, 0x0B)) << 24);
    for (int r = 0; r < 4; r++) {
      tables.decrypt[r][i] = column;
      column = (column << 8) | (column >> 24);
    }
  }
  // S-box entry 0 (0x63) is written last: it tells that the tables are filled.
  tables.sbox[0] = 0x63;
}

}  // namespace

const AesTableSet& AesTables() {
  if (tables.sbox[0] == 0) FillTables();
  return tables;
}
