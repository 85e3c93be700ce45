#pragma once
// The packed bytes of one entry or sub-block, read within the entry's
// bounds: from the archive (continuing into the next volume, decrypting
// 16-byte blocks) or from memory. Keeps the packed CRC of a part that
// continues in the next volume.
#include "archive/volume.h"
#include "crypt/aes_decryptor.h"
#include "decode/byte_stream.h"
#include "platform/types.h"

class ArchiveReader;
struct FileEntry;

class PackedInput : public PackedSource, public PackedPosition {
 public:
  PackedInput() { ResetInput(); }
  void ResetInput();
  // Packed input from memory instead of an archive: the tools and the
  // benchmarks decode buffers this way.
  void SetMemoryInput(const uint8_t* data, size_t size);
  void SetDecryption(int method, const char* password, const uint8_t* salt, bool preserve);

  int32_t ReadPacked(uint8_t* buffer, int32_t count) override;

  ArchiveReader* source;
  bool volumeSwitchFailed;
  const FileEntry* crcEntry;
  bool showProgress;
  const uint8_t* memoryInput;
  AesDecryptor decryptor;
  int32_t decryptMethod;
};
