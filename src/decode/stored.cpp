/*
 * Copies stored data from the packed source to the unpacked sink in chunk-sized reads, capped at
 * size bytes unless size is negative.
 */
#include "decode/byte_stream.h"
#include "platform/memory.h"

void CopyStored(PackedSource& source, UnpackedSink& sink, int64_t size, int32_t chunk) {
  GrowArray<uint8_t> buffer;
  CopyStored(source, sink, size, buffer, chunk);
}

void CopyStored(PackedSource& source, UnpackedSink& sink, int64_t size, GrowArray<uint8_t>& buffer, int32_t chunk) {
  buffer.Resize(chunk);
  for (;;) {
    int32_t n = source.ReadPacked(buffer.items, chunk);
    // Only an empty source read ends the loop, so bytes beyond size are read and dropped.
    if (n <= 0) break;
    if (size >= 0 && n > size) n = static_cast<int32_t>(size);
    sink.WriteUnpacked(buffer.items, static_cast<size_t>(n));
    if (size >= 0) size -= n;
  }
}
