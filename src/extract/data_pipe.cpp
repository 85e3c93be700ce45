#include "extract/data_pipe.h"

#include <cstring>

#include "platform/crc32.h"
#include "platform/file_handle.h"
#include "report/errors.h"

void DataPipe::Reset() {
  ResetInput();
  destination = nullptr;
  unpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFF;
  testMode = false;
  skipMode = false;
  memoryOutput = false;
  memoryPtr = nullptr;
  memoryRemaining = 0;
}

void DataPipe::SetStreams(ArchiveReader* newSource, FileHandle* newDestination) {
  if (newSource != nullptr) source = newSource;
  if (newDestination != nullptr) destination = newDestination;
}

void DataPipe::SetMemoryOutput(uint8_t* buffer, size_t size) {
  memoryOutput = true;
  memoryPtr = buffer;
  memoryRemaining = size;
}

void DataPipe::WriteUnpacked(const uint8_t* data, size_t count) {
  if (memoryOutput) {
    // A block that does not fit is dropped whole; the CRC below still covers
    // it, so an understated size shows up as a CRC failure.
    if (count <= memoryRemaining) {
      if (count != 0) memcpy(memoryPtr, data, count);
      memoryPtr += count;
      memoryRemaining -= count;
    }
  } else if (!testMode && destination != nullptr) {
    destination->Write(data, count);
  }
  unpackedWritten += static_cast<int64_t>(count);
  if (!skipMode) unpackedCrc = Crc32Update(unpackedCrc, data, count);
  PumpPeriodic();
}

void DataPipe::CopyStored(int64_t size) {
  // Into a file, a large entry goes in chunks of up to 1 MiB: every read
  // and write costs a system call (a trip to the server under Wine) and a
  // pass of the message pump. Memory output keeps 64 KiB blocks: a block
  // that does not fit there is dropped whole.
  constexpr uint64_t kLargeChunk = 1 << 20;
  int32_t chunk = kStoredChunk;
  if (!memoryOutput && packedRemaining > static_cast<uint64_t>(kStoredChunk)) {
    chunk = static_cast<int32_t>(packedRemaining < kLargeChunk ? (packedRemaining + 15) & ~uint64_t(15) : kLargeChunk);
  }
  ::CopyStored(*this, *this, size, storedBuffer, chunk);
}
