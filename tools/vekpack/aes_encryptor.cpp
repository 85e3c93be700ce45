/*
 * AES-128 encryption in CBC mode for the packer. The constructor expands the key into eleven round
 * keys and keeps the vector as the running chain. EncryptBlocks XORs each plaintext block with
 * that chain, runs the ten rounds, and keeps the result as the next chain, so successive calls
 * continue one stream. EncryptWithPassword derives key and vector with the extractor's DeriveKey,
 * pads with zeros and encrypts. RandomBytes supplies salts from getrandom, falling back to
 * /dev/urandom. Key material is zeroed once it is no longer needed.
 */
#include "aes_encryptor.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypt/aes_decryptor.h"

namespace vekpack {

namespace {

// Doubling in AES's byte field: shift left, then reduce by 0x1B when the top bit falls out (0x80
// becomes 0x1B).
inline uint8_t Xtime(uint8_t v) { return uint8_t((v << 1) ^ ((v >> 7) * 0x1B)); }

void Wipe(void* data, size_t size) {
  // Writes go through a volatile pointer so the compiler cannot drop the zeroing of buffers that
  // are about to die.
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size-- != 0) *p++ = 0;
}

}  // namespace

// Byte-wise FIPS-197 cipher: the packer encrypts once per archive, so
// clarity wins over speed here.
AesEncryptor::AesEncryptor(const uint8_t key[16], const uint8_t iv[16]) {
  // The S-box is the decryptor's table, so both directions use the same substitution.
  const uint8_t* sbox = AesSbox();
  memcpy(roundKeys_[0], key, 16);
  uint8_t rcon = 1;
  for (int r = 1; r <= 10; r++) {
    const uint8_t* prev = roundKeys_[r - 1];
    uint8_t* k = roundKeys_[r];
    // The previous key's last word, rotated by one byte and substituted, is the input to the next
    // round key.
    uint8_t t[4] = {sbox[prev[13]], sbox[prev[14]], sbox[prev[15]], sbox[prev[12]]};
    t[0] ^= rcon;
    // rcon runs 1, 2, 4 … 0x80, then 0x1B and 0x36 for rounds 9 and 10.
    rcon = Xtime(rcon);
    for (int i = 0; i < 4; i++) k[i] = prev[i] ^ t[i];
    // Each later word is the previous key's word XOR the word just produced.
    for (int i = 4; i < 16; i++) k[i] = prev[i] ^ k[i - 4];
  }
  memcpy(chain_, iv, 16);
}

AesEncryptor::~AesEncryptor() {
  Wipe(roundKeys_, sizeof(roundKeys_));
  Wipe(chain_, sizeof(chain_));
}

void AesEncryptor::EncryptBlocks(uint8_t* data, size_t length) {
  const uint8_t* sbox = AesSbox();
  // Only whole blocks are encrypted: with a length of 20, one block is encrypted and the last 4
  // bytes stay unchanged.
  for (size_t at = 0; at + 16 <= length; at += 16) {
    uint8_t s[16];
    // CBC chaining and the first round key are applied in one pass.
    for (int i = 0; i < 16; i++) s[i] = data[at + i] ^ chain_[i] ^ roundKeys_[0][i];
    for (int r = 1; r <= 10; r++) {
      // SubBytes and ShiftRows: byte (row, column) comes from column + row.
      uint8_t t[16];
      for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) t[4 * c + row] = sbox[s[4 * ((c + row) % 4) + row]];
      // The tenth round skips MixColumns.
      if (r != 10) {
        for (int c = 0; c < 4; c++) {
          uint8_t* col = t + 4 * c;
          // With all = c0^c1^c2^c3, each row computes 2·own ^ 3·next ^ the other two, which is
          // MixColumns without separate multiplications by 3.
          uint8_t all = col[0] ^ col[1] ^ col[2] ^ col[3];
          // col[0] is overwritten before the last row needs its old value, so it is saved first.
          uint8_t first = col[0];
          col[0] ^= all ^ Xtime(col[0] ^ col[1]);
          col[1] ^= all ^ Xtime(col[1] ^ col[2]);
          col[2] ^= all ^ Xtime(col[2] ^ col[3]);
          col[3] ^= all ^ Xtime(col[3] ^ first);
        }
      }
      for (int i = 0; i < 16; i++) s[i] = t[i] ^ roundKeys_[r][i];
    }
    memcpy(data + at, s, 16);
    // The ciphertext becomes the chain for the next block, including the first block of the next
    // call.
    memcpy(chain_, s, 16);
  }
}

bool RandomBytes(uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = getrandom(out + done, count - done, 0);
    // An interrupted call is retried. An error or zero return ends this loop and leaves the rest
    // to /dev/urandom.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  if (done == count) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Reading continues from done, so bytes that getrandom already delivered are kept.
  while (done < count) {
    ssize_t n = read(fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return done == count;
}

void EncryptWithPassword(const std::string& password, const uint8_t salt[8], bool preserve,
                         std::vector<uint8_t>* data) {
  uint8_t key[16], iv[16];
  DeriveKey(password.c_str(), salt, preserve, key, iv);
  // Rounds the size up to whole blocks: 20 bytes become 32, while 0 and 32 stay as they are.
  data->resize((data->size() + 15) / 16 * 16, 0);
  AesEncryptor aes(key, iv);
  aes.EncryptBlocks(data->data(), data->size());
  // The encryptor wipes its own copies on destruction; these local copies are wiped here.
  Wipe(key, sizeof(key));
  Wipe(iv, sizeof(iv));
}

}  // namespace vekpack
