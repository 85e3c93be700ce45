#pragma once
// A small hand-written archive writer for the reader's tests: every header
// is laid out byte by byte here, independently of the packing tool.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/block_decryptor.h"
#include "report/errors.h"
#include "driver/sfx_state.h"
#include "report/user_interface.h"
#include "platform/crc32.h"

#include <gtest/gtest.h>

namespace archive_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t Crc(const Bytes& b) { return ~Crc32Update(0xFFFFFFFF, b.data(), b.size()); }
inline uint32_t Crc(const std::string& s) { return ~Crc32Update(0xFFFFFFFF, s.data(), s.size()); }

inline void Put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void Put16(Bytes& b, uint32_t v) { Put8(b, v); Put8(b, v >> 8); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v); Put16(b, v >> 16); }
inline void PutBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline const Bytes kMarkerBytes = {'V', 'e', 'k', '!', 0x1A, 0x07, 0x00};

// Sets the check value of a finished header: the low 16 bits of the CRC of
// bytes 2 up to coveredEnd (the whole header when 0).
inline void Seal(Bytes& h, size_t coveredEnd = 0) {
  if (coveredEnd == 0) coveredEnd = h.size();
  uint32_t crc = ~Crc32Update(0xFFFFFFFF, h.data() + 2, coveredEnd - 2);
  h[0] = uint8_t(crc);
  h[1] = uint8_t(crc >> 8);
}

// A header of any type: crc, type, flags, size, then the body.
inline Bytes Block(uint8_t type, uint16_t flags, const Bytes& body = {}) {
  Bytes h;
  Put16(h, 0);
  Put8(h, type);
  Put16(h, flags);
  Put16(h, uint32_t(7 + body.size()));
  PutBytes(h, body);
  Seal(h);
  return h;
}

inline Bytes MainBlock(uint16_t flags = 0, int cipherVersion = -1) {
  Bytes body;
  Put16(body, 0);
  Put32(body, 0);
  if (cipherVersion >= 0) Put8(body, cipherVersion);
  return Block(kMainBlock, flags, body);
}

inline Bytes EndBlock(uint16_t flags = 0) { return Block(kEndBlock, flags); }

// A file or sub-block header followed by its data.
struct Entry {
  uint8_t type = kFileBlock;
  uint16_t flags = 0;
  Bytes nameField = B("file.txt");
  Bytes data;
  int64_t packedSize = -1;      // -1: the size of data
  int64_t unpackedSize = -1;    // -1: the size of data
  uint32_t packedHigh = 0, unpackedHigh = 0;  // with kFileLargeSizes
  uint8_t hostSystem = 2;
  int64_t contentCrc = -1;      // -1: the CRC of data
  uint32_t dosTime = (41u << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 4u;  // 2021-05-06 07:08:08
  uint8_t methodVersion = 29;
  uint8_t methodCode = 0x30;
  uint32_t attributes = 0x20;
  Bytes extraData;              // sub-blocks
  Bytes salt;                   // 8 bytes with kFileSalt
  Bytes timeRecord;             // with kFileTimeRecord
  Bytes trailing;               // with kFileTrailingBytes: not covered by the check
  bool breakCrc = false;
  bool omitData = false;        // write the header only

  Bytes Header() const {
    Bytes h;
    Put16(h, 0);
    Put8(h, type);
    Put16(h, flags);
    Put16(h, 0);  // size, set below
    Put32(h, uint32_t(packedSize < 0 ? data.size() : uint64_t(packedSize)));
    Put32(h, uint32_t(unpackedSize < 0 ? data.size() : uint64_t(unpackedSize)));
    Put8(h, hostSystem);
    Put32(h, uint32_t(contentCrc < 0 ? Crc(data) : uint32_t(contentCrc)));
    Put32(h, dosTime);
    Put8(h, methodVersion);
    Put8(h, methodCode);
    Put16(h, uint32_t(nameField.size()));
    Put32(h, attributes);
    if (flags & kFileLargeSizes) {
      Put32(h, packedHigh);
      Put32(h, unpackedHigh);
    }
    PutBytes(h, nameField);
    PutBytes(h, extraData);
    PutBytes(h, salt);
    PutBytes(h, timeRecord);
    size_t covered = h.size();
    PutBytes(h, trailing);
    h[5] = uint8_t(h.size());
    h[6] = uint8_t(h.size() >> 8);
    Seal(h, covered);
    if (breakCrc) h[0] ^= 0x5A;
    return h;
  }
  Bytes Whole() const {
    Bytes b = Header();
    if (!omitData) PutBytes(b, data);
    return b;
  }
};

inline Bytes StoredFile(const std::string& name, const std::string& content, uint16_t flags = 0) {
  Entry e;
  e.flags = flags;
  e.nameField = B(name);
  e.data = B(content);
  return e.Whole();
}

inline Entry SubBlock(const std::string& name, const Bytes& data, uint32_t subFlags = 0) {
  Entry e;
  e.type = kSubBlock;
  e.nameField = B(name);
  e.data = data;
  e.attributes = subFlags;
  return e;
}

// A simple archive: marker, main header, blocks, end block.
inline Bytes SimpleArchive(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0, bool withEnd = true) {
  Bytes a = kMarkerBytes;
  PutBytes(a, MainBlock(mainFlags));
  for (const Bytes& b : blocks) PutBytes(a, b);
  if (withEnd) PutBytes(a, EndBlock());
  return a;
}

inline std::string TempPath(const std::string& name) { return ::testing::TempDir() + "vek_arch_" + name; }

inline std::string WriteFile(const std::string& name, const Bytes& content) {
  std::string path = TempPath(name);
  FILE* f = fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f) {
    if (!content.empty()) fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  return path;
}

// A stand-in for the real cipher: CBC over a byte-wise XOR "block cipher"
// keyed from the password and salt. Enough to exercise salts, padding,
// chaining and wrong keys in the header walk.
struct ToyKey {
  uint8_t key[16];
  uint8_t iv[16];
  ToyKey(const std::string& password, const uint8_t* salt) {
    uint32_t h = 2166136261u;
    for (char c : password) h = (h ^ uint8_t(c)) * 16777619u;
    for (int i = 0; i < 8 && salt; i++) h = (h ^ salt[i]) * 16777619u;
    for (int i = 0; i < 16; i++) {
      h = h * 1103515245u + 12345u;
      key[i] = uint8_t(h >> 16);
      h = h * 1103515245u + 12345u;
      iv[i] = uint8_t(h >> 16);
    }
  }
};

class ToyDecryptor : public BlockDecryptor {
 public:
  void SetKey(const char* password, const uint8_t* salt, bool newScheme) override {
    ToyKey k(password, salt);
    memcpy(key_, k.key, 16);
    memcpy(chain_, k.iv, 16);
    lastNewScheme = newScheme;
    keyCount++;
  }
  int32_t Decrypt(uint8_t* data, int32_t length) override {
    int32_t n = length / 16 * 16;
    for (int32_t b = 0; b < n; b += 16) {
      uint8_t cipher[16];
      memcpy(cipher, data + b, 16);
      for (int i = 0; i < 16; i++) data[b + i] = uint8_t(cipher[i] ^ key_[i] ^ chain_[i]);
      memcpy(chain_, cipher, 16);
    }
    return n;
  }
  static BlockDecryptor* Make() { return new ToyDecryptor; }
  static inline int keyCount = 0;
  static inline bool lastNewScheme = false;

 private:
  uint8_t key_[16] = {};
  uint8_t chain_[16] = {};
};

// An encrypted header as stored: salt, then the header padded to 16 bytes
// and encrypted; the packed data that follows stays plain.
inline Bytes EncryptBlock(const Bytes& header, const std::string& password, const Bytes& salt, const Bytes& data = {}) {
  ToyKey k(password, salt.data());
  Bytes plain = header;
  while (plain.size() % 16) plain.push_back(0xEE);
  uint8_t chain[16];
  memcpy(chain, k.iv, 16);
  Bytes out = salt;
  for (size_t b = 0; b < plain.size(); b += 16) {
    uint8_t c[16];
    for (int i = 0; i < 16; i++) c[i] = uint8_t(plain[b + i] ^ chain[i] ^ k.key[i]);
    out.insert(out.end(), c, c + 16);
    memcpy(chain, c, 16);
  }
  PutBytes(out, data);
  return out;
}

struct RecordingUi : UserInterface {
  std::vector<std::pair<bool, std::string>> lines;
  int passwordAnswer = -1;
  std::string typedPassword;
  int passwordAsked = 0;
  std::vector<std::string> volumeAnswers;  // names typed into the next-volume prompt
  int volumeAsked = 0;
  void AppendLogLine(bool error, const char* text) override { lines.emplace_back(error, text); }
  int ShowPasswordDialog(const char*, char* out) override {
    passwordAsked++;
    snprintf(out, kPasswordSize, "%s", typedPassword.c_str());
    return passwordAnswer;
  }
  bool ShowNextVolumeDialog(char* name) override {
    if (volumeAsked >= int(volumeAnswers.size())) return false;
    snprintf(name, kNameSize, "%s", volumeAnswers[volumeAsked++].c_str());
    return true;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (auto& l : lines)
      if (l.first) out.push_back(l.second);
    return out;
  }
};

// The lines a report of message id writes: the formatted text, or none when
// the program carries no text for it (the Windows test programs have no
// string table, so there every report is silent).
inline std::vector<std::string> Report(uint32_t id, const std::string& arg = "") {
  const char* format = LoadMessage(id);
  if (format[0] == 0) return {};
  char line[1024];
  snprintf(line, sizeof(line), format, arg.c_str());
  return {line};
}

// Resets the process-wide run state around each test and records reports.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorState.exitCode = Success;
    sfx = SfxState();
    SetUserInterface(&ui);
    SetBlockDecryptorMaker(nullptr);
  }
  void TearDown() override {
    SetUserInterface(nullptr);
    SetBlockDecryptorMaker(nullptr);
    for (auto& p : files) remove(p.c_str());
  }
  // Names are made unique with a counter where a test writes the same name
  // twice: Windows cannot replace a file a reader still holds open.
  std::string Write(const std::string& name, const Bytes& content, bool exactName = false) {
    std::string path = WriteFile(exactName ? name : std::to_string(files.size()) + "_" + name, content);
    files.push_back(path);
    return path;
  }
  // Opens a file as an archive reader without probing it.
  void Open(ArchiveReader& reader, const std::string& name, const Bytes& content) {
    std::string path = Write(name, content);
    ASSERT_TRUE(reader.Open(path.c_str(), nullptr));
  }
  RecordingUi ui;
  std::vector<std::string> files;
};

}  // namespace archive_test
