#pragma once
// AES-128 encryption in CBC mode for the packer (the self-extractor only
// decrypts), keyed like the extractor from a password and a salt, and the
// random salts themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vekpack {

class AesEncryptor {
 public:
  AesEncryptor(const uint8_t key[16], const uint8_t iv[16]);
  ~AesEncryptor();
  // Encrypts the whole 16-byte blocks of data in place, continuing the chain.
  void EncryptBlocks(uint8_t* data, size_t length);

 private:
  uint8_t roundKeys_[11][16];
  uint8_t chain_[16];
};

// Fills out with bytes from the system's random source (getrandom, else
// /dev/urandom); false when neither delivers.
bool RandomBytes(uint8_t* out, size_t count);

// Pads data with zeros to whole 16-byte blocks and encrypts it with the key
// and vector derived from password and the 8-byte salt.
void EncryptWithPassword(const std::string& password, const uint8_t salt[8], bool preserve,
                         std::vector<uint8_t>* data);

}  // namespace vekpack
