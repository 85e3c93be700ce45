#pragma once
// SHA-1 (FIPS 180-1) as the key derivation needs it. Two behaviours go
// beyond the standard and are relied upon: without `preserve` the transform
// overwrites the 64-byte block it works on, which may be the caller's own
// data handed to Sha1Update, with the schedule words W[64..79] (least
// significant byte first); and the digest is handed out as five words.
// Every call of one hash computation passes the same `preserve`.
#include "platform/types.h"

struct Sha1 {
  uint32_t h[5];
  uint32_t bitCountLow;
  uint32_t bitCountHigh;
  uint8_t block[64];
};

void Sha1Init(Sha1* state);
// Without preserve, whole 64-byte runs of data after the first partial
// block are transformed in place and so overwritten.
void Sha1Update(Sha1* state, uint8_t* data, uint32_t length, bool preserve);
// Writes h0..h4 to digest and clears the state.
void Sha1Final(Sha1* state, uint32_t digest[5], bool preserve);
void Sha1Transform(Sha1* state, uint8_t* block, bool preserve);
