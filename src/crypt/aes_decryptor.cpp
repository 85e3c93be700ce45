#include "crypt/aes_decryptor.h"

#include <cstring>

#include "crypt/aes_tables.h"

namespace {

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint32_t SubWord(const uint8_t* sbox, uint32_t w) {
  return uint32_t(sbox[w & 0xFF]) | (uint32_t(sbox[(w >> 8) & 0xFF]) << 8) |
         (uint32_t(sbox[(w >> 16) & 0xFF]) << 16) | (uint32_t(sbox[w >> 24]) << 24);
}

void Wipe(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size-- != 0) *p++ = 0;
}

}  // namespace

const uint8_t* AesSbox() { return AesTables().sbox; }

AesDecryptor::AesDecryptor() {
  AesTables();
  memset(chain, 0, sizeof(chain));
  memset(roundKeys, 0, sizeof(roundKeys));
  memset(derivedKey, 0, sizeof(derivedKey));
  memset(derivedIv, 0, sizeof(derivedIv));
}

AesDecryptor::~AesDecryptor() {
  Wipe(roundKeys, sizeof(roundKeys));
  Wipe(derivedKey, sizeof(derivedKey));
  Wipe(derivedIv, sizeof(derivedIv));
  Wipe(chain, sizeof(chain));
}

void AesDecryptor::PrepareKey(const uint8_t key[16], const uint8_t iv[16]) {
  const AesTableSet& t = AesTables();
  // The key expansion with little-endian words: RotWord is a rotation
  // right by one byte, and the round constant goes into the low byte.
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = Load32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = 4; i < 44; i++) {
    uint32_t temp = w[i - 1];
    if (i % 4 == 0) {
      temp = SubWord(t.sbox, (temp >> 8) | (temp << 24)) ^ rcon;
      rcon = uint8_t((rcon << 1) ^ ((rcon >> 7) * 0x1B));
    }
    w[i] = w[i - 4] ^ temp;
  }
  // Stored in the order of use: key 10, then keys 9..1 through
  // InvMixColumns (a decrypt-table lookup of the S-box image undoes the
  // substitution and leaves the mixing), then key 0.
  for (int round = 0; round <= 10; round++) {
    for (int c = 0; c < 4; c++) {
      uint32_t k = w[4 * (10 - round) + c];
      if (round != 0 && round != 10) {
        k = t.decrypt[0][t.sbox[k & 0xFF]] ^ t.decrypt[1][t.sbox[(k >> 8) & 0xFF]] ^
            t.decrypt[2][t.sbox[(k >> 16) & 0xFF]] ^ t.decrypt[3][t.sbox[k >> 24]];
      }
      roundKeys[4 * round + c] = k;
    }
  }
  Wipe(w, sizeof(w));
  memcpy(chain, iv, 16);
}

int32_t AesDecryptor::DecryptBlocks(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  const AesTableSet& t = AesTables();
  const uint32_t(&d)[4][256] = t.decrypt;
  const uint8_t* inv = t.inverseSbox;
  int32_t blocks = length / 16;
  uint32_t c0 = Load32(chain), c1 = Load32(chain + 4), c2 = Load32(chain + 8), c3 = Load32(chain + 12);
  for (uint8_t* p = buffer; blocks-- > 0; p += 16) {
    uint32_t in0 = Load32(p), in1 = Load32(p + 4), in2 = Load32(p + 8), in3 = Load32(p + 12);
    const uint32_t* rk = roundKeys;
    uint32_t s0 = in0 ^ rk[0], s1 = in1 ^ rk[1], s2 = in2 ^ rk[2], s3 = in3 ^ rk[3];
    for (int round = 1; round < 10; round++) {
      rk += 4;
      // InvShiftRows moves row r of column c to column c + r; so output
      // column c takes row r from input column c - r.
      uint32_t t0 = d[0][s0 & 0xFF] ^ d[1][(s3 >> 8) & 0xFF] ^ d[2][(s2 >> 16) & 0xFF] ^ d[3][s1 >> 24] ^ rk[0];
      uint32_t t1 = d[0][s1 & 0xFF] ^ d[1][(s0 >> 8) & 0xFF] ^ d[2][(s3 >> 16) & 0xFF] ^ d[3][s2 >> 24] ^ rk[1];
      uint32_t t2 = d[0][s2 & 0xFF] ^ d[1][(s1 >> 8) & 0xFF] ^ d[2][(s0 >> 16) & 0xFF] ^ d[3][s3 >> 24] ^ rk[2];
      uint32_t t3 = d[0][s3 & 0xFF] ^ d[1][(s2 >> 8) & 0xFF] ^ d[2][(s1 >> 16) & 0xFF] ^ d[3][s0 >> 24] ^ rk[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    rk += 4;
    auto last = [inv](uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
      return uint32_t(inv[a & 0xFF]) | (uint32_t(inv[(b >> 8) & 0xFF]) << 8) |
             (uint32_t(inv[(c >> 16) & 0xFF]) << 16) | (uint32_t(inv[e >> 24]) << 24);
    };
    // The chain is the ciphertext, taken above before the block is
    // overwritten, which makes the in-place operation correct.
    Store32(p, last(s0, s3, s2, s1) ^ rk[0] ^ c0);
    Store32(p + 4, last(s1, s0, s3, s2) ^ rk[1] ^ c1);
    Store32(p + 8, last(s2, s1, s0, s3) ^ rk[2] ^ c2);
    Store32(p + 12, last(s3, s2, s1, s0) ^ rk[3] ^ c3);
    c0 = in0;
    c1 = in1;
    c2 = in2;
    c3 = in3;
  }
  Store32(chain, c0);
  Store32(chain + 4, c1);
  Store32(chain + 8, c2);
  Store32(chain + 12, c3);
  return length / 16 * 16;
}
