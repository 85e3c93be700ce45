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

void DataPipe::CopyStored(int64_t size) { ::CopyStored(*this, *this, size); }
