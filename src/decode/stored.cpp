#include "decode/byte_stream.h"
#include "platform/memory.h"

namespace {
constexpr int32_t kStoredChunk = 65536;
}  // namespace

void CopyStored(PackedSource& source, UnpackedSink& sink, int64_t size) {
  GrowArray<uint8_t> buffer;
  buffer.Resize(kStoredChunk);
  for (;;) {
    int32_t n = source.ReadPacked(buffer.items, kStoredChunk);
    if (n <= 0) break;
    if (size >= 0 && n > size) n = static_cast<int32_t>(size);
    sink.WriteUnpacked(buffer.items, static_cast<size_t>(n));
    if (size >= 0) size -= n;
  }
}
