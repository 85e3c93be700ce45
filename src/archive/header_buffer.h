#pragma once
// The bytes of one block header as read (and, with encrypted headers,
// decrypted), and the cursor that takes its fields. Fields past the bytes
// actually delivered read as zero, so a header whose flags promise more
// than it holds can never make the reader look outside its buffer.
#include "archive/block_decryptor.h"
#include "platform/text.h"

class FileHandle;

class HeaderBuffer {
 public:
  HeaderBuffer(FileHandle* file, BlockDecryptor* cipher) : decryptor(cipher), file_(file) {}
  HeaderBuffer(const HeaderBuffer&) = delete;
  HeaderBuffer& operator=(const HeaderBuffer&) = delete;

  // Makes n more header bytes available (fewer at the end of the file).
  void Fill(int32_t n);

  uint8_t Get8();
  uint16_t Get16();
  uint32_t Get32();
  void GetBytes(void* dest, int32_t n);

  // CRC-32 register (not yet complemented) over bytes 2 up to readPos when
  // partial, else up to dataSize.
  uint32_t Check(bool partial) const;
  // Decrypted bytes held beyond the header: the padding of its last block.
  int32_t Padding() const { return bytes.count - dataSize; }

  // With a decryptor, count can exceed dataSize: decrypted bytes not yet
  // delivered. Without one they are always equal.
  GrowArray<uint8_t> bytes;
  int32_t dataSize = 0;
  int32_t readPos = 0;
  BlockDecryptor* decryptor;

 private:
  FileHandle* file_;
};
