#pragma once
// Connects the archive to the decoder and the decoder to the output: reads
// an entry's packed bytes within its bounds (across volumes, decrypting),
// writes the unpacked bytes to a file or to memory, and keeps both CRCs.
#include "crypt/aes_decryptor.h"
#include "platform/types.h"

class ArchiveReader;
class FileHandle;
struct FileEntry;

class DataPipe {
 public:
  DataPipe() { Reset(); }
  void Reset();
  void SetStreams(ArchiveReader* source, FileHandle* destination);
  void SetMemoryOutput(uint8_t* buffer, size_t size);
  // Packed input from memory instead of an archive: the tools and the
  // benchmarks decode buffers this way.
  void SetMemoryInput(const uint8_t* data, size_t size);
  void SetDecryption(int method, const char* password, const uint8_t* salt, bool preserve);

  int32_t ReadPacked(uint8_t* buffer, int32_t count);
  void WriteUnpacked(const uint8_t* data, size_t count);
  void CopyStored(int64_t size);

  ArchiveReader* source;
  FileHandle* destination;
  uint64_t packedRemaining;
  bool continuesInNext;
  bool volumeSwitchFailed;
  int64_t packedRead;
  int64_t unpackedWritten;
  uint32_t packedCrc;
  uint32_t unpackedCrc;
  const FileEntry* crcEntry;
  bool showProgress;
  bool testMode;
  bool skipMode;
  bool memoryOutput;
  uint8_t* memoryPtr;
  size_t memoryRemaining;
  const uint8_t* memoryInput;
  AesDecryptor decryptor;
  int32_t decryptMethod;
  int64_t volumeLength;
};
