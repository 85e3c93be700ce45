#pragma once
// AES-128 decryption in CBC mode (FIPS-197, equivalent inverse cipher),
// keyed from a password and an optional 8-byte salt by iterated SHA-1.
// Encrypted headers and encrypted file data both go through it; this
// system only decrypts.
#include "platform/types.h"

class AesDecryptor {
 public:
  AesDecryptor();
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Derives (or takes from the key cache) key and initial vector and
  // prepares the decryptor with them. salt is 8 bytes or null. With skip
  // set, or an empty password, nothing changes at all.
  void SetKeyFromPassword(const char* password, const uint8_t* salt, bool preserve, bool skip);
  // Keys the cipher directly: the expanded decryption keys and the chain.
  void PrepareKey(const uint8_t key[16], const uint8_t iv[16]);
  // Decrypts the whole 16-byte blocks of buffer in place, continuing the
  // chain of the previous call; returns the number of bytes decrypted.
  int32_t DecryptBlocks(uint8_t* buffer, int32_t length);

  uint8_t chain[16];
  uint32_t roundKeys[44];  // key 10 first, 9..1 mixed for the inverse cipher, key 0 last
  uint8_t derivedKey[16];
  uint8_t derivedIv[16];
};

// The password-based derivation itself, without the cache: 2^18 rounds of
// SHA-1 over the UTF-16 password and the salt. Exposed for the tools that
// encrypt and for the tests.
void DeriveKey(const char* password, const uint8_t* salt, bool preserve, uint8_t key[16], uint8_t iv[16]);

// The derivation SetKeyFromPassword runs when its cache misses: DeriveKey
// unless a test or fuzz target puts a larger cache of its own in front of
// it (one that must give DeriveKey's results).
using KeyDeriver = void (*)(const char* password, const uint8_t* salt, bool preserve, uint8_t key[16], uint8_t iv[16]);
void SetKeyDeriver(KeyDeriver deriver);

// Forgets every cached derivation (passwords included) at the end of a run.
void WipeKeyCache();
// Number of derivations run since start: lets tests see cache hits.
uint32_t KeyDerivationCount();

// The cipher tables, computed on first use (exposed for the tools'
// encryptor, which shares the S-box).
const uint8_t* AesSbox();
