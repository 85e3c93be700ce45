#pragma once
// Connects the archive to the decoder and the decoder to the output: reads
// an entry's packed bytes within its bounds (PackedInput: across volumes,
// decrypting), writes the unpacked bytes to a file or to memory, and keeps
// both CRCs.
#include "archive/packed_input.h"
#include "decode/byte_stream.h"
#include "platform/memory.h"
#include "platform/types.h"

class ArchiveReader;
class FileHandle;

class DataPipe : public PackedInput, public UnpackedSink {
 public:
  DataPipe() { Reset(); }
  void Reset();
  void SetStreams(ArchiveReader* source, FileHandle* destination);
  void SetMemoryOutput(uint8_t* buffer, size_t size);

  void WriteUnpacked(const uint8_t* data, size_t count) override;
  void CopyStored(int64_t size);

  FileHandle* destination;
  int64_t unpackedWritten;
  uint32_t unpackedCrc;
  bool testMode;
  bool skipMode;
  bool memoryOutput;
  uint8_t* memoryPtr;
  size_t memoryRemaining;

 private:
  // Kept from file to file: a fresh megabyte for each file cost a page
  // fault per 4 KiB under Wine, whose heap maps such blocks anew each time.
  GrowArray<uint8_t> storedBuffer;
};
