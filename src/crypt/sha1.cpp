#include "crypt/sha1.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreLittleEndian(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// One step with its schedule word; the roles of a..e rotate by renaming.
#define VEK_SHA1_STEP(f, k, a, b, c, d, e, w) \
  do {                                         \
    e += Rotl(a, 5) + (f) + (k) + (w);         \
    b = Rotl(b, 30);                           \
  } while (0)

}  // namespace

void Sha1Init(Sha1* state) {
  state->h[0] = 0x67452301;
  state->h[1] = 0xEFCDAB89;
  state->h[2] = 0x98BADCFE;
  state->h[3] = 0x10325476;
  state->h[4] = 0xC3D2E1F0;
  state->bitCountLow = 0;
  state->bitCountHigh = 0;
}

// The key derivation runs this about 2^17 times per password: the steps are
// unrolled five at a time so that the working variables never move, and the
// schedule is kept in 16 words as the standard's rolling window.
void Sha1Transform(Sha1* state, uint8_t* block, bool preserve) {
  uint32_t w[16];
  for (int t = 0; t < 16; t++) w[t] = LoadBigEndian(block + 4 * t);
  uint32_t a = state->h[0], b = state->h[1], c = state->h[2], d = state->h[3], e = state->h[4];

  auto next = [&w](int t) {
    uint32_t v = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
    w[t & 15] = v;
    return v;
  };
  int t = 0;
  for (; t < 15; t += 5) {
    VEK_SHA1_STEP((b & c) | (~b & d), 0x5A827999, a, b, c, d, e, w[t]);
    VEK_SHA1_STEP((a & b) | (~a & c), 0x5A827999, e, a, b, c, d, w[t + 1]);
    VEK_SHA1_STEP((e & a) | (~e & b), 0x5A827999, d, e, a, b, c, w[t + 2]);
    VEK_SHA1_STEP((d & e) | (~d & a), 0x5A827999, c, d, e, a, b, w[t + 3]);
    VEK_SHA1_STEP((c & d) | (~c & e), 0x5A827999, b, c, d, e, a, w[t + 4]);
  }
  // Steps 15..19: word 15 is still the block's own, the rest are scheduled.
  VEK_SHA1_STEP((b & c) | (~b & d), 0x5A827999, a, b, c, d, e, w[15]);
  VEK_SHA1_STEP((a & b) | (~a & c), 0x5A827999, e, a, b, c, d, next(16));
  VEK_SHA1_STEP((e & a) | (~e & b), 0x5A827999, d, e, a, b, c, next(17));
  VEK_SHA1_STEP((d & e) | (~d & a), 0x5A827999, c, d, e, a, b, next(18));
  VEK_SHA1_STEP((c & d) | (~c & e), 0x5A827999, b, c, d, e, a, next(19));
  for (t = 20; t < 40; t += 5) {
    VEK_SHA1_STEP(b ^ c ^ d, 0x6ED9EBA1, a, b, c, d, e, next(t));
    VEK_SHA1_STEP(a ^ b ^ c, 0x6ED9EBA1, e, a, b, c, d, next(t + 1));
    VEK_SHA1_STEP(e ^ a ^ b, 0x6ED9EBA1, d, e, a, b, c, next(t + 2));
    VEK_SHA1_STEP(d ^ e ^ a, 0x6ED9EBA1, c, d, e, a, b, next(t + 3));
    VEK_SHA1_STEP(c ^ d ^ e, 0x6ED9EBA1, b, c, d, e, a, next(t + 4));
  }
  for (; t < 60; t += 5) {
    VEK_SHA1_STEP((b & c) | (d & (b | c)), 0x8F1BBCDC, a, b, c, d, e, next(t));
    VEK_SHA1_STEP((a & b) | (c & (a | b)), 0x8F1BBCDC, e, a, b, c, d, next(t + 1));
    VEK_SHA1_STEP((e & a) | (b & (e | a)), 0x8F1BBCDC, d, e, a, b, c, next(t + 2));
    VEK_SHA1_STEP((d & e) | (a & (d | e)), 0x8F1BBCDC, c, d, e, a, b, next(t + 3));
    VEK_SHA1_STEP((c & d) | (e & (c | d)), 0x8F1BBCDC, b, c, d, e, a, next(t + 4));
  }
  for (; t < 80; t += 5) {
    VEK_SHA1_STEP(b ^ c ^ d, 0xCA62C1D6, a, b, c, d, e, next(t));
    VEK_SHA1_STEP(a ^ b ^ c, 0xCA62C1D6, e, a, b, c, d, next(t + 1));
    VEK_SHA1_STEP(e ^ a ^ b, 0xCA62C1D6, d, e, a, b, c, next(t + 2));
    VEK_SHA1_STEP(d ^ e ^ a, 0xCA62C1D6, c, d, e, a, b, next(t + 3));
    VEK_SHA1_STEP(c ^ d ^ e, 0xCA62C1D6, b, c, d, e, a, next(t + 4));
  }
  state->h[0] += a;
  state->h[1] += b;
  state->h[2] += c;
  state->h[3] += d;
  state->h[4] += e;
  // The block worked on is left holding W[64..79]. In the preserving mode
  // that block would be a private copy, so there is nothing to write.
  if (!preserve) {
    for (int i = 0; i < 16; i++) StoreLittleEndian(block + 4 * i, w[i]);
  }
}

void Sha1Update(Sha1* state, uint8_t* data, uint32_t length, bool preserve) {
  uint32_t index = (state->bitCountLow >> 3) & 63;
  uint32_t low = state->bitCountLow + (length << 3);
  if (low < state->bitCountLow) state->bitCountHigh++;
  state->bitCountLow = low;
  state->bitCountHigh += length >> 29;

  uint32_t i = 0;
  if (index + length > 63) {
    i = 64 - index;
    memcpy(state->block + index, data, i);
    Sha1Transform(state, state->block, preserve);
    // Whole runs straight from the caller's buffer, not from a copy.
    for (; i + 63 < length; i += 64) Sha1Transform(state, data + i, preserve);
    index = 0;
  }
  if (length > i) memcpy(state->block + index, data + i, length - i);
}

void Sha1Final(Sha1* state, uint32_t digest[5], bool preserve) {
  uint8_t count[8];
  for (int i = 0; i < 4; i++) {
    count[i] = uint8_t(state->bitCountHigh >> (24 - 8 * i));
    count[4 + i] = uint8_t(state->bitCountLow >> (24 - 8 * i));
  }
  uint8_t pad = 0x80;
  Sha1Update(state, &pad, 1, preserve);
  pad = 0;
  while ((state->bitCountLow & 511) != 448) Sha1Update(state, &pad, 1, preserve);
  Sha1Update(state, count, 8, preserve);
  for (int i = 0; i < 5; i++) digest[i] = state->h[i];
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(state);
  for (size_t i = 0; i < sizeof(Sha1); i++) wipe[i] = 0;
  volatile uint8_t* wipeCount = count;
  for (int i = 0; i < 8; i++) wipeCount[i] = 0;
}
