#pragma once
// What a decoder sees of the world: a source of packed bytes and a sink
// for unpacked ones. The extraction's DataPipe implements both (archive
// file, volumes, decryption, output file, CRCs); tests, fuzzers and
// benchmarks plug in memory. Calls are per refill and per flush of large
// blocks, so the virtual call costs nothing measurable.
#include "platform/memory.h"
#include "platform/types.h"

class PackedSource {
 public:
  virtual ~PackedSource() = default;
  // Up to count bytes into buffer (which has room for count rounded up to
  // 16); 0 at the end of the data, -1 on failure.
  virtual int32_t ReadPacked(uint8_t* buffer, int32_t count) = 0;
};

class UnpackedSink {
 public:
  virtual ~UnpackedSink() = default;
  virtual void WriteUnpacked(const uint8_t* data, size_t count) = 0;
};

// Stored data: copies packed bytes to the sink unchanged, at most size
// bytes of them when size is not negative, consuming the whole source, in
// reads of chunk bytes (a multiple of 16, for decryption in place).
// The buffer form reuses the caller's buffer from file to file.
constexpr int32_t kStoredChunk = 65536;
void CopyStored(PackedSource& source, UnpackedSink& sink, int64_t size, int32_t chunk = kStoredChunk);
void CopyStored(PackedSource& source, UnpackedSink& sink, int64_t size, GrowArray<uint8_t>& buffer, int32_t chunk);
