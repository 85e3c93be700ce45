#pragma once
// Process-wide AES tables, filled by the first AesDecryptor (or the first
// caller of AesTables) and never changed again.
#include "platform/types.h"

struct AesTableSet {
  uint8_t sbox[256];
  uint8_t inverseSbox[256];
  // One inverse round for one input byte: InvSubBytes then InvMixColumns of
  // the column that byte lands in, for each of the four rows. Words are
  // little-endian columns (row 0 in the low byte).
  uint32_t decrypt[4][256];
};

const AesTableSet& AesTables();
