// Arbitrary bytes through the ciphers. The first byte picks the path:
//   0: the bytes follow a main header that announces encrypted headers, and
//      the header walk decrypts them with AES (keyed from the salt without
//      the costly derivation, so that runs stay fast), then a comment
//      sub-block's data goes through the pipe's decryption;
//   1: DecryptBlocks on a buffer of exactly the input's size, so that a
//      read or write past a partial block is caught by the sanitizer;
//   2: SHA-1 over the input in one piece and in pieces of random sizes,
//      in both modes, which must give one digest.
// fuzz-core: memory
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/block_decryptor.h"
#include "archive/comment.h"
#include "crypt/aes_decryptor.h"
#include "crypt/sha1.h"
#include "extract/extractor.h"
#include "fuzz_support.h"

namespace {

void Fail(const char* what) {
  fprintf(stderr, "crypt_fuzz: %s\n", what);
  abort();
}

// Real AES-128-CBC; only the password derivation is left out.
class QuickKeyAes : public BlockDecryptor {
 public:
  void SetKey(const char*, const uint8_t* salt, bool newScheme) override {
    uint8_t key[16], iv[16];
    for (int i = 0; i < 16; i++) {
      key[i] = static_cast<uint8_t>((salt ? salt[i % 8] : 0) ^ (i * 29) ^ (newScheme ? 0x36 : 0x29));
      iv[i] = static_cast<uint8_t>(key[i] * 7 + i);
    }
    aes_.PrepareKey(key, iv);
  }
  int32_t Decrypt(uint8_t* data, int32_t length) override { return aes_.DecryptBlocks(data, length); }

 private:
  AesDecryptor aes_;
};

BlockDecryptor* MakeQuickKeyAes() { return new QuickKeyAes; }

void WalkEncryptedHeaders(const uint8_t* data, size_t size) {
  // Marker, then a main header with encrypted headers and a cipher version
  // taken from the input; its check value is not right, which the probe
  // allows.
  uint8_t start[7 + 14] = {'V', 'e', 'k', '!', 0x1A, 0x07, 0x00, 0, 0, 0x73, 0x80, 0x02, 14, 0};
  start[7 + 13] = size > 0 && (data[0] & 1) ? 36 : 29;
  std::vector<uint8_t> archive(start, start + sizeof(start));
  archive.insert(archive.end(), data, data + size);
  std::string path = fuzz::WriteInput("crypt.vek", archive.data(), archive.size());

  SetBlockDecryptorMaker(MakeQuickKeyAes);
  ExtractionCommand command;
  strcpy(command.password, "fuzz");  // never prompt
  ArchiveReader reader(command.password);
  if (!reader.Open(path.c_str(), nullptr)) return;
  if (!reader.ProbeArchive(true) || !reader.IsOpen()) return;
  for (int blocks = 0; blocks < 100000; blocks++) {
    if (reader.ReadNextBlock() == 0) break;
    if (reader.nextBlockPos <= reader.currentBlockPos) Fail("block does not move forward");
    if (reader.currentType == kSubBlock && reader.subEntry.unpackedSize <= (1u << 16) &&
        reader.subEntry.packedSize <= (1u << 16) && reader.subEntry.methodCode == 0x30) {
      // The pipe keys itself through the real derivation; without a salt
      // the key cache makes that a one-time cost.
      reader.subEntry.blockFlags &= static_cast<uint16_t>(~(kFileSalt | kFileContinuesInNext));
      int64_t back = reader.Tell();
      GrowArray<uint8_t> bytes;
      UnpackSubBlock(reader, &bytes, nullptr);
      if (!reader.IsOpen()) break;
      reader.Seek(back, SeekStart);
    }
    reader.SeekToNextBlock();
  }
}

void DecryptExactBuffer(const uint8_t* data, size_t size) {
  std::vector<uint8_t> key(data, data + (size < 32 ? size : 32));
  key.resize(32, 0x5A);
  AesDecryptor aes;
  aes.PrepareKey(key.data(), key.data() + 16);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (size > 0) memcpy(buffer, data, size);
  // Pieces of odd sizes continue one chain; each decrypts its whole blocks.
  size_t at = 0;
  int32_t piece = size > 0 ? 1 + data[0] % 70 : 1;
  while (at < size) {
    int32_t length = static_cast<int32_t>(size - at < size_t(piece) ? size - at : size_t(piece));
    if (aes.DecryptBlocks(buffer + at, length) != length / 16 * 16) Fail("wrong count");
    at += static_cast<size_t>(length);
  }
  if (aes.DecryptBlocks(buffer, -1) != 0 || aes.DecryptBlocks(nullptr, 32) != 0) Fail("nothing to decrypt");
  free(buffer);
}

void HashInPieces(const uint8_t* data, size_t size) {
  uint32_t expected[5], got[5];
  for (bool preserve : {true, false}) {
    std::vector<uint8_t> copy(data, data + size);
    Sha1 s;
    Sha1Init(&s);
    Sha1Update(&s, copy.data(), static_cast<uint32_t>(copy.size()), preserve);
    Sha1Final(&s, preserve ? expected : got, preserve);
    if (preserve && size != 0 && memcmp(copy.data(), data, size) != 0) Fail("preserving mode changed its input");
  }
  if (memcmp(expected, got, sizeof(got)) != 0) Fail("modes disagree");
  std::vector<uint8_t> copy(data, data + size);
  Sha1 s;
  Sha1Init(&s);
  size_t at = 0;
  for (size_t i = 0; at < size; i++) {
    size_t piece = 1 + (size > 0 ? data[i % size] : 0) % 150;
    if (piece > size - at) piece = size - at;
    Sha1Update(&s, copy.data() + at, static_cast<uint32_t>(piece), false);
    at += piece;
  }
  Sha1Final(&s, got, false);
  if (memcmp(expected, got, sizeof(got)) != 0) Fail("pieces disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: WalkEncryptedHeaders(data + 1, size - 1); break;
    case 1: DecryptExactBuffer(data + 1, size - 1); break;
    default: HashInPieces(data + 1, size - 1); break;
  }
  return 0;
}
