#include "extract/data_pipe.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "driver/errors.h"
#include "extract/crc32.h"
#include "platform/file_handle.h"
#include "platform/text.h"

namespace {
constexpr int32_t kStoredChunk = 65536;
}  // namespace

void DataPipe::Reset() {
  source = nullptr;
  destination = nullptr;
  packedRemaining = 0;
  continuesInNext = false;
  volumeSwitchFailed = false;
  packedRead = 0;
  unpackedWritten = 0;
  packedCrc = 0xFFFFFFFF;
  unpackedCrc = 0xFFFFFFFF;
  crcEntry = nullptr;
  showProgress = true;
  testMode = false;
  skipMode = false;
  memoryOutput = false;
  memoryPtr = nullptr;
  memoryRemaining = 0;
  memoryInput = nullptr;
  decryptMethod = 0;
  volumeLength = 0;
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

void DataPipe::SetMemoryInput(const uint8_t* data, size_t size) {
  memoryInput = data;
  packedRemaining = size;
}

void DataPipe::SetDecryption(int method, const char* password, const uint8_t* salt, bool preserve) {
  decryptMethod = (password != nullptr && password[0] != 0) ? method : 0;
  // Older encryption schemes (method versions below 29) get no key here.
  decryptor.SetKeyFromPassword(password, salt, preserve, method < 29);
}

int32_t DataPipe::ReadPacked(uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  int32_t lastRead = 0;
  uint8_t* out = buffer;
  while (count > 0) {
    int32_t chunk = packedRemaining < static_cast<uint64_t>(count) ? static_cast<int32_t>(packedRemaining) : count;
    if (memoryInput != nullptr) {
      memcpy(out, memoryInput, static_cast<size_t>(chunk));
      memoryInput += chunk;
      lastRead = chunk;
    } else {
      if (source == nullptr || !source->IsOpen()) return -1;
      lastRead = source->Read(out, chunk);
      if (lastRead < 0) break;
    }
    const FileEntry* entry = crcEntry;
    if (entry == nullptr && source != nullptr) entry = &source->fileEntry;
    if (entry != nullptr && (entry->blockFlags & kFileContinuesInNext) != 0) packedCrc = Crc32Update(packedCrc, out, static_cast<size_t>(lastRead));
    packedRead += lastRead;
    total += lastRead;
    out += lastRead;
    count -= lastRead;
    packedRemaining -= static_cast<uint64_t>(lastRead);
    if (packedRemaining == 0 && continuesInNext && memoryInput == nullptr) {
      if (!NextVolume(source, this)) {
        volumeSwitchFailed = true;
        return -1;
      }
      continue;
    }
    break;
  }
  if (showProgress && source != nullptr) {
    ShowProgress(static_cast<uint64_t>(volumeLength), static_cast<uint64_t>(source->currentBlockPos + packedRead));
  }
  int32_t result = lastRead < 0 ? -1 : total;
  if (result > 0 && decryptMethod != 0) {
    // Whole 16-byte blocks, continuing the chain of the previous call (the
    // caller's buffer has room for total rounded up to 16).
    decryptor.DecryptBlocks(buffer, (result + 15) & ~15);
  }
  PumpPeriodic();
  return result;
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
  GrowArray<uint8_t> buffer;
  buffer.Resize(kStoredChunk);
  for (;;) {
    int32_t n = ReadPacked(buffer.items, kStoredChunk);
    if (n <= 0) break;
    if (size >= 0 && n > size) n = static_cast<int32_t>(size);
    WriteUnpacked(buffer.items, static_cast<size_t>(n));
    if (size >= 0) size -= n;
  }
}
