// The window's way out: flushing decoded bytes to the sink, cut at the
// file's size, and the filter records that ask for a block to be filtered
// on the way.
#include "decode/lz_decoder.h"

void LzDecoder::FlushWindow() {
  unpackPos &= kWindowMask;
  WriteArea(flushedPos, unpackPos);
  flushedPos = unpackPos;
}

void LzDecoder::WriteArea(uint32_t start, uint32_t end) {
  if (start <= end) {
    WriteData(window + start, end - start);
  } else {
    WriteData(window + start, kWindowSize - start);
    WriteData(window, end);
  }
}

void LzDecoder::WriteData(const uint8_t* data, uint32_t count) {
  // Plain output never goes beyond the file's size; the count still grows
  // so that the decode loop sees the overrun at its next flush.
  if (writtenSize >= destSize) return;
  uint64_t left = destSize - writtenSize;
  uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
  if (n != 0) output->WriteUnpacked(data, n);
  writtenSize += count;
}

bool LzDecoder::ReadFilterFromLz() {
  uint32_t flags = input.ReadBits(8);
  uint32_t length = (flags & 7) + 1;
  if (length == 7) {
    length = input.ReadBits(8) + 7;
  } else if (length == 8) {
    length = input.ReadBits(16);
  }
  filterBody.Resize(static_cast<int32_t>(length));
  for (uint32_t i = 0; i < length; i++) {
    if (input.bytePos >= input.dataEnd - 1 && !input.Refill() && i + 1 < length) return false;
    filterBody[static_cast<int32_t>(i)] = static_cast<uint8_t>(input.ReadBits(8));
  }
  return AddFilter(flags, filterBody.items, length);
}

bool LzDecoder::ReadFilterFromPpm(FilterByteSource next, void* context) {
  // Filters are not decoded yet: the file ends at a filter record.
  (void)next;
  (void)context;
  return false;
}

bool LzDecoder::AddFilter(uint32_t flags, const uint8_t* body, uint32_t length) {
  // The filter machine is not part of this decoder yet: a file that needs a
  // filter ends here, and its CRC check reports it.
  (void)flags;
  (void)body;
  (void)length;
  return false;
}

void LzDecoder::ResetFilters() {
  // No filter is ever accepted yet, so there is nothing to discard.
}
