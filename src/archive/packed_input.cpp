/*
 * Supplies packed bytes to a decoder. ReadPacked copies at most packedRemaining bytes from memory
 * or from the reader's current volume. When a part is used up and continues in the next volume,
 * NextVolume reloads packedRemaining, continuesInNext and the CRC register, and the loop goes on.
 * ResetInput clears everything; SetMemoryInput and SetDecryption then pick the source and key.
 */
#include "archive/packed_input.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "platform/crc32.h"
#include "report/errors.h"

void PackedInput::ResetInput() {
  source = nullptr;
  packedRemaining = 0;
  continuesInNext = false;
  volumeSwitchFailed = false;
  packedRead = 0;
  // The initial CRC register; NextVolume compares its complement with the part's contentCrc.
  packedCrc = 0xFFFFFFFF;
  crcEntry = nullptr;
  showProgress = true;
  memoryInput = nullptr;
  decryptMethod = 0;
  volumeLength = 0;
}

void PackedInput::SetMemoryInput(const uint8_t* data, size_t size) {
  memoryInput = data;
  packedRemaining = size;
}

void PackedInput::SetDecryption(int method, const char* password, const uint8_t* salt, bool preserve) {
  // An empty or null password leaves decryptMethod at 0, so ReadPacked skips decryption even
  // though a key is still prepared.
  decryptMethod = (password != nullptr && password[0] != 0) ? method : 0;
  // Older encryption schemes (method versions below 29) get no key here.
  decryptor.SetKeyFromPassword(password, salt, preserve, method < 29);
}

int32_t PackedInput::ReadPacked(uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  int32_t lastRead = 0;
  uint8_t* out = buffer;
  // The loop repeats only after a volume switch; otherwise one read ends it, so a call may return
  // fewer than count bytes, and 0 at the end of the data.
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
    // Only parts flagged as continuing in the next volume feed the packed CRC.
    if (entry != nullptr && (entry->blockFlags & kFileContinuesInNext) != 0) packedCrc = Crc32Update(packedCrc, out, static_cast<size_t>(lastRead));
    packedRead += lastRead;
    total += lastRead;
    out += lastRead;
    count -= lastRead;
    packedRemaining -= static_cast<uint64_t>(lastRead);
    // Memory input never switches volumes, even with continuesInNext set.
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
