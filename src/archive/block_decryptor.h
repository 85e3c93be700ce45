#pragma once
// The cipher of encrypted headers as the archive reader sees it: 16-byte
// blocks chained in CBC mode, keyed from the password and an 8-byte salt.
// The reader only knows this interface; the maker of AES decryptors is
// installed from the start, and tests may put another (or none) in its
// place. Without one, archives whose headers are encrypted are refused as
// unsupported, and so are encrypted sub-blocks.
#include "platform/types.h"

class BlockDecryptor {
 public:
  virtual ~BlockDecryptor() = default;
  // Keys the decryptor and restarts its chain. salt is 8 bytes or null;
  // newScheme is set for archives of encryption version 36 or later.
  virtual void SetKey(const char* password, const uint8_t* salt, bool newScheme) = 0;
  // Decrypts the whole 16-byte blocks of data in place, continuing the
  // chain; returns the number of bytes decrypted.
  virtual int32_t Decrypt(uint8_t* data, int32_t length) = 0;
};

using BlockDecryptorMaker = BlockDecryptor* (*)();

// The AES-128-CBC decryptor, keyed through the key cache.
BlockDecryptor* MakeAesBlockDecryptor();
// Installs (or, with null, removes) the maker used by every archive reader.
void SetBlockDecryptorMaker(BlockDecryptorMaker maker);
bool HaveBlockDecryptor();
// A new decryptor owned by the caller, or null when none is installed.
BlockDecryptor* MakeBlockDecryptor();
