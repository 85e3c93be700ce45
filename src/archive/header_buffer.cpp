/*
 * Collects one block header's bytes from the file, decrypting them in whole 16-byte blocks when a
 * decryptor is set, and hands them out as little-endian fields through readPos. Reads past
 * dataSize yield zeros but still advance readPos, so Check with partial sees the position the
 * parser reached. Fill must come before the Get calls that consume its bytes. Check then hashes
 * from byte 2 onward.
 */
#include "archive/header_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/crc32.h"
#include "platform/file_handle.h"

namespace {
constexpr int32_t kCipherBlock = 16;
}

void HeaderBuffer::Fill(int32_t n) {
  if (n <= 0) return;
  if (decryptor == nullptr) {
    int32_t start = bytes.count;
    bytes.Grow(n);
    int32_t got = file_->Read(bytes.items + start, n);
    if (got < 0) got = 0;
    bytes.Resize(start + got);
    dataSize = bytes.count;
    return;
  }
  // Encrypted: the previous fill may already have decrypted part of what is
  // asked for now; only the shortfall is read, in whole cipher blocks.
  int32_t held = bytes.count - dataSize;
  // Example: Fill(20) with nothing held reads and decrypts 32 bytes and leaves a Padding of 12. A
  // following Fill(8) reads nothing and only moves dataSize.
  if (n > held) {
    int32_t shortfall = n - held;
    int32_t toRead = (shortfall + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
    int32_t start = bytes.count;
    bytes.Grow(toRead);
    // A short read leaves zeros rather than stale heap bytes behind.
    memset(bytes.items + start, 0, static_cast<size_t>(toRead));
    int32_t got = file_->Read(bytes.items + start, toRead);
    // When nothing is read, dataSize stays where it was, so later fields read as zero. After a
    // short read, dataSize still advances by n over the zeroed bytes.
    if (got <= 0) {
      bytes.Resize(start);
      return;
    }
    decryptor->Decrypt(bytes.items + start, toRead);
  }
  dataSize += n;
}

uint8_t HeaderBuffer::Get8() {
  uint8_t v = readPos < dataSize ? bytes.items[readPos] : 0;
  readPos++;
  return v;
}

uint16_t HeaderBuffer::Get16() {
  uint16_t lo = Get8();
  return static_cast<uint16_t>(lo | (Get8() << 8));
}

uint32_t HeaderBuffer::Get32() {
  uint32_t lo = Get16();
  return lo | (static_cast<uint32_t>(Get16()) << 16);
}

void HeaderBuffer::GetBytes(void* dest, int32_t n) {
  if (n <= 0) return;
  uint8_t* out = static_cast<uint8_t*>(dest);
  int32_t avail = std::clamp(dataSize - readPos, 0, n);
  if (avail > 0) memcpy(out, bytes.items + readPos, static_cast<size_t>(avail));
  memset(out + avail, 0, static_cast<size_t>(n - avail));
  readPos += n;
}

uint32_t HeaderBuffer::Check(bool partial) const {
  // A header too short to hold anything past its first two bytes gives the bare initial register.
  if (dataSize <= 2) return 0xFFFFFFFF;
  int32_t end = partial ? std::min(readPos, dataSize) : dataSize;
  if (end <= 2) return 0xFFFFFFFF;
  return Crc32Update(0xFFFFFFFF, bytes.items + 2, static_cast<size_t>(end - 2));
}
