/*
 * Hands out header decryptors through a replaceable maker function, which starts as the AES maker.
 * The AES decryptor keys itself from password and salt and decrypts in place. Installing null
 * makes HaveBlockDecryptor false and MakeBlockDecryptor return null.
 */
#include "archive/block_decryptor.h"

#include "crypt/aes_decryptor.h"

namespace {

// The archive's own cipher: AES-128-CBC keyed through the key cache.
class AesBlockDecryptor : public BlockDecryptor {
 public:
  void SetKey(const char* password, const uint8_t* salt, bool newScheme) override {
    aes_.SetKeyFromPassword(password, salt, newScheme, false);
  }
  int32_t Decrypt(uint8_t* data, int32_t length) override { return aes_.DecryptBlocks(data, length); }

 private:
  AesDecryptor aes_;
};

BlockDecryptorMaker decryptorMaker = MakeAesBlockDecryptor;

}  // namespace

BlockDecryptor* MakeAesBlockDecryptor() { return new AesBlockDecryptor; }

void SetBlockDecryptorMaker(BlockDecryptorMaker maker) { decryptorMaker = maker; }

bool HaveBlockDecryptor() { return decryptorMaker != nullptr; }

// Each call allocates a fresh decryptor, so the caller must delete it, as ArchiveReader's
// destructor does.
BlockDecryptor* MakeBlockDecryptor() { return decryptorMaker ? decryptorMaker() : nullptr; }
