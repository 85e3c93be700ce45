#include "decode/bit_reader.h"

#include "platform/memory.h"
#include "report/errors.h"

BitReader::BitReader(PackedSource* packedSource) : source(packedSource) {
  buffer = static_cast<uint8_t*>(MemAlloc(kBufferSize + kSlack));
  if (buffer == nullptr) ReportOutOfMemory();
  // Bytes past the data are looked at but never decide anything; clearing
  // them keeps the results reproducible.
  memset(buffer, 0, kBufferSize + kSlack);
}

BitReader::~BitReader() { MemFree(buffer); }

uint8_t BitReader::ReadByte() {
  if (bytePos > kBufferSize - kRefillMargin) Refill();
  // After an overrun the refill cannot help; the caller notices bytePos
  // beyond dataEnd, and until then it reads zeros rather than memory past
  // the buffer.
  if (bytePos >= kBufferSize + kSlack) return 0;
  return buffer[bytePos++];
}

bool BitReader::Refill() {
  int32_t unread = dataEnd - bytePos;
  if (unread < 0 || source == nullptr) return false;
  if (bytePos > kBufferSize / 2) {
    if (unread > 0) memmove(buffer, buffer + bytePos, static_cast<size_t>(unread));
    bytePos = 0;
    dataEnd = unread;
  }
  // Whole 16-byte blocks, so that encrypted input decrypts in place.
  int32_t request = (kBufferSize - dataEnd) & ~15;
  int32_t got = source->ReadPacked(buffer + dataEnd, request);
  if (got > 0) dataEnd += got;
  refillMark = dataEnd - kRefillMargin;
  return got != -1;
}

void BitReader::Load(const uint8_t* data, int32_t size) {
  if (size > kBufferSize) size = kBufferSize;
  if (size < 0) size = 0;
  if (size > 0) memcpy(buffer, data, static_cast<size_t>(size));
  memset(buffer + size, 0, static_cast<size_t>(kBufferSize + kSlack - size));
  bytePos = 0;
  bitPos = 0;
  dataEnd = size;
  refillMark = size - kRefillMargin;
}
