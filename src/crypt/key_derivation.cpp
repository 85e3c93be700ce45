// Password to AES key and initial vector: 2^18 rounds of SHA-1 over the
// UTF-16 password and the salt, and a cache of the last four results,
// because the header reader and the data pipe key their decryptors from the
// same password and salts again and again.
#include <cstring>

#include "crypt/aes_decryptor.h"
#include "crypt/sha1.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kRounds = 1u << 18;
constexpr int kCacheSize = 4;

struct KeyCacheEntry {
  uint8_t key[16];
  uint8_t iv[16];
  char password[kPasswordSize];
  bool hasSalt;
  uint8_t salt[8];
  bool preserve;
};

struct KeyCache {
  KeyCacheEntry entries[kCacheSize];
  int nextSlot;
};

KeyCache keyCache;
uint32_t derivations = 0;
KeyDeriver deriver = DeriveKey;

void Wipe(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size-- != 0) *p++ = 0;
}

// Compares all of both buffers, whatever they hold, so that the time taken
// does not tell how much of a password matched.
bool SameBytes(const void* a, const void* b, size_t size) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  uint8_t diff = 0;
  for (size_t i = 0; i < size; i++) diff |= uint8_t(x[i] ^ y[i]);
  return diff == 0;
}

bool Matches(const KeyCacheEntry& e, const char* password, const uint8_t* salt, bool preserve) {
  char given[kPasswordSize] = {};
  size_t length = strlen(password);
  if (length >= sizeof(given)) length = sizeof(given) - 1;
  memcpy(given, password, length);
  bool same = SameBytes(e.password, given, sizeof(given)) && e.preserve == preserve &&
              (salt == nullptr ? !e.hasSalt : (e.hasSalt && SameBytes(e.salt, salt, 8)));
  Wipe(given, sizeof(given));
  return same;
}

}  // namespace

void DeriveKey(const char* password, const uint8_t* salt, bool preserve, uint8_t key[16], uint8_t iv[16]) {
  derivations++;
  wchar16 wide[kPasswordSize];
  if (!NarrowToWide(password, wide, kPasswordSize)) wide[0] = 0;
  wide[kPasswordSize - 1] = 0;

  // The message: the UTF-16 units low byte first, then the salt. Without
  // preserve, SHA-1 overwrites whole 64-byte runs of it that it hashes in
  // place, and the later rounds hash what it left there.
  uint8_t message[2 * kPasswordSize + 8];
  uint32_t length = 0;
  for (int i = 0; wide[i] != 0; i++) {
    message[length++] = uint8_t(wide[i]);
    message[length++] = uint8_t(wide[i] >> 8);
  }
  if (salt != nullptr) {
    memcpy(message + length, salt, 8);
    length += 8;
  }

  Sha1 state;
  Sha1Init(&state);
  uint32_t digest[5];
  for (uint32_t i = 0; i < kRounds; i++) {
    Sha1Update(&state, message, length, preserve);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(&state, counter, 3, preserve);
    if (i % (kRounds / 16) == 0) {
      Sha1 copy = state;
      Sha1Final(&copy, digest, preserve);
      iv[i / (kRounds / 16)] = uint8_t(digest[4]);
    }
  }
  Sha1Final(&state, digest, preserve);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = uint8_t(digest[k] >> (8 * j));
  Wipe(digest, sizeof(digest));
  Wipe(message, sizeof(message));
  Wipe(wide, sizeof(wide));
}

void AesDecryptor::SetKeyFromPassword(const char* password, const uint8_t* salt, bool preserve, bool skip) {
  if (skip || password == nullptr || password[0] == 0) return;
  const KeyCacheEntry* hit = nullptr;
  for (const KeyCacheEntry& e : keyCache.entries) {
    if (Matches(e, password, salt, preserve)) {
      hit = &e;
      break;
    }
  }
  if (hit != nullptr) {
    memcpy(derivedKey, hit->key, 16);
    memcpy(derivedIv, hit->iv, 16);
  } else {
    deriver(password, salt, preserve, derivedKey, derivedIv);
    // The oldest entry gives way, in turn.
    KeyCacheEntry& e = keyCache.entries[keyCache.nextSlot];
    Wipe(&e, sizeof(e));
    size_t length = strlen(password);
    if (length >= sizeof(e.password)) length = sizeof(e.password) - 1;
    memcpy(e.password, password, length);
    e.hasSalt = salt != nullptr;
    if (salt != nullptr) memcpy(e.salt, salt, 8);
    e.preserve = preserve;
    memcpy(e.key, derivedKey, 16);
    memcpy(e.iv, derivedIv, 16);
    keyCache.nextSlot = (keyCache.nextSlot + 1) % kCacheSize;
  }
  PrepareKey(derivedKey, derivedIv);
}

void WipeKeyCache() {
  Wipe(&keyCache, sizeof(keyCache));
}

uint32_t KeyDerivationCount() { return derivations; }

void SetKeyDeriver(KeyDeriver d) { deriver = d != nullptr ? d : DeriveKey; }
