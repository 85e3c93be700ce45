#pragma once
// Helpers shared by the fuzz targets: a stand-in cipher, an input written
// to a file of this process, and a small block writer for targets that wrap
// their input in a valid archive.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/block_decryptor.h"
#include "crypt/aes_decryptor.h"
#include "decode/byte_stream.h"
#include "decode/filter_machine.h"
#include "platform/crc32.h"
#ifdef VEK_FUZZ_MEMORY_FS
#include "platform/memory/memory_fs.h"
#endif

namespace fuzz {

// CBC over a byte-wise XOR: enough to drive the encrypted paths without
// the real cipher's cost.
class XorDecryptor : public BlockDecryptor {
 public:
  void SetKey(const char* password, const uint8_t* salt, bool) override {
    size_t n = strlen(password);
    for (int i = 0; i < 16; i++) {
      key_[i] = static_cast<uint8_t>((n ? password[i % n] : 0) ^ (salt ? salt[i % 8] : 0));
      chain_[i] = static_cast<uint8_t>(i);
    }
  }
  int32_t Decrypt(uint8_t* data, int32_t length) override {
    int32_t n = length / 16 * 16;
    for (int32_t b = 0; b < n; b += 16) {
      uint8_t cipher[16];
      memcpy(cipher, data + b, 16);
      for (int i = 0; i < 16; i++) data[b + i] = static_cast<uint8_t>(cipher[i] ^ key_[i] ^ chain_[i]);
      memcpy(chain_, cipher, 16);
    }
    return n;
  }

 private:
  uint8_t key_[16] = {};
  uint8_t chain_[16] = {};
};

inline BlockDecryptor* MakeXorDecryptor() { return new XorDecryptor; }

// The real key derivation behind a cache that forgets nothing (the run's
// own holds four keys): an archive whose entries have five or more salts
// would otherwise derive every key again for every input, and each takes
// 2^18 SHA-1 rounds. Same keys, so inputs behave exactly as without it.
inline void RememberingDeriveKey(const char* password, const uint8_t* salt, bool preserve, uint8_t key[16],
                                 uint8_t iv[16]) {
  static std::map<std::string, std::vector<uint8_t>> known;
  std::string id = std::string(password) + '\0' + (preserve ? 'p' : '-');
  if (salt != nullptr) id.append(reinterpret_cast<const char*>(salt), 8);
  auto hit = known.find(id);
  if (hit == known.end()) {
    std::vector<uint8_t> derived(32);
    DeriveKey(password, salt, preserve, derived.data(), derived.data() + 16);
    if (known.size() >= 100000) known.clear();
    hit = known.emplace(id, derived).first;
  }
  memcpy(key, hit->second.data(), 16);
  memcpy(iv, hit->second.data() + 16, 16);
}

// The PPM heap of targets that decode archives' own PPM blocks: at most
// 3 MiB instead of up to 256 MiB per input, whose mapping and poisoning
// under the sanitizer took most of each run. The packed seeds' models stay
// well below it and decode as before. It stays under 4 MiB, from which the
// POSIX MemAlloc asks for 2 MiB pages: a fresh heap per input would zero
// two of them at its first touches, a fifth of each run.
constexpr uint32_t kPpmHeapLimit = 3u << 20;

[[noreturn]] inline void Fail(const char* target, const char* what) {
  fprintf(stderr, "%s: %s\n", target, what);
  abort();
}

// A folder of this process under $TMPDIR (created once).
inline const std::string& ScratchDir() {
  static std::string dir = [] {
    std::string d = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/vek_fuzz_" + std::to_string(getpid());
    std::string command = "mkdir -p '" + d + "'";
    if (system(command.c_str()) != 0) Fail("fuzz", "cannot make the scratch folder");
    return d;
  }();
  return dir;
}

// Writes bytes to ScratchDir()/name and answers the path. A target on the
// file system in memory ("fuzz-core: memory") gets a fresh one holding only
// /name.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
#ifdef VEK_FUZZ_MEMORY_FS
  std::string memoryPath = std::string("/") + name;
  MemoryFsReset(MemoryFsLimits());
  if (!MemoryFsPut(memoryPath.c_str(), data, size)) Fail("fuzz", "cannot store the input in memory");
  return memoryPath;
#endif
  std::string path = ScratchDir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("fuzz", "cannot write the input file");
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);
  return path;
}

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Sets the size and the check value of a header that starts at `at`.
inline void SealHeader(Bytes& b, size_t at) {
  size_t size = b.size() - at;
  b[at + 5] = uint8_t(size);
  b[at + 6] = uint8_t(size >> 8);
  uint32_t crc = ~Crc32Update(0xFFFFFFFF, b.data() + at + 2, size - 2);
  b[at] = uint8_t(crc);
  b[at + 1] = uint8_t(crc >> 8);
}

// Marker and a plain main header with the given flags.
inline Bytes ArchiveStart(uint16_t mainFlags) {
  Bytes b = {'V', 'e', 'k', '!', 0x1A, 0x07, 0x00};
  size_t at = b.size();
  Put16(b, 0);
  b.push_back(0x73);
  Put16(b, mainFlags);
  Put16(b, 0);
  Put16(b, 0);
  Put32(b, 0);
  SealHeader(b, at);
  return b;
}

// Plain output stops at the file's size, but a filter's output is written
// whole, even past it. So what follows the file's end can only be whole
// filter blocks, none larger than the filter machine's memory; anything else
// aborts.
class BoundedSink : public UnpackedSink {
 public:
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    if (written >= fileSize && count > vm::kMemorySize) {
      fprintf(stderr, "wrote %zu bytes after the end of a file of %llu\n", count,
              static_cast<unsigned long long>(fileSize));
      abort();
    }
    written += count;
    next->WriteUnpacked(data, count);
  }
  void StartFile(uint64_t size) {
    fileSize = size;
    written = 0;
  }
  UnpackedSink* next = nullptr;

 private:
  uint64_t fileSize = 0;
  uint64_t written = 0;
};

}  // namespace fuzz
