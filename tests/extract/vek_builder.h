/*
 * Builder appends each header and then its data to one byte vector in call order, so a test
 * describes an archive as a chain of File, Folder, SubBlock and Block calls ending in End. Every
 * header starts in Base, which lays down the checksum, type, flags and size slots, and goes
 * through Finish, which fills in size and checksum and appends it. Entry holds per-file fields
 * with defaults for a stored file, plus overrides for sizes, CRCs and broken checksums.
 */
#pragma once
// A small hand-written archive writer for the extraction tests: marker, main
// header, file and sub-blocks with stored data, end block. It writes exactly
// the bytes the tests ask for, including broken ones.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/crc32.h"

namespace vektest {

// Flag bits of file headers; kFlagDirectory sets all three bits 5 to 7.
constexpr uint16_t kFlagContinuedFromPrev = 0x0001;
constexpr uint16_t kFlagContinuesInNext = 0x0002;
constexpr uint16_t kFlagEncrypted = 0x0004;
constexpr uint16_t kFlagSolid = 0x0010;
constexpr uint16_t kFlagDirectory = 0x00E0;
constexpr uint16_t kFlagUnicode = 0x0200;
constexpr uint16_t kFlagVersioned = 0x0800;

// Main-header and end-block flags, separate fields from the file flags despite sharing values.
constexpr uint16_t kMainSolidFlag = 0x0008;
constexpr uint16_t kEndNextVolumeFlag = 0x0001;

// 2021-06-15 13:45:30 as a DOS date and time.
constexpr uint32_t kDosTime = ((2021u - 1980u) << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | (30u / 2);

// The register starts at all ones and the result is inverted, the usual CRC-32 conditioning.
inline uint32_t Crc(const void* data, size_t n) { return ~Crc32Update(0xFFFFFFFF, data, n); }

struct Entry {
  std::string name;  // narrow name field as stored (OEM)
  std::string data;  // stored bytes (packed == unpacked unless overridden)
  uint16_t flags = 0;
  uint8_t hostSystem = 2;
  uint32_t attributes = 0x20;
  uint8_t methodVersion = 29;
  uint8_t methodCode = 0x30;
  uint32_t dosTime = kDosTime;
  bool badHeaderCrc = false;
  bool badDataCrc = false;
  // -1 means data.size(); any value from 0 up is written in its place, truncated to 32 bits.
  int64_t unpackedSizeOverride = -1;
  int64_t crcOverride = -1;  // the parts of a split entry store other CRCs
  std::vector<uint8_t> nameField;  // replaces name when not empty (Unicode forms)
};

class Builder {
 public:
  explicit Builder(uint16_t mainFlags = 0, size_t prefix = 0) {
    // The filler goes in front of the marker, so the marker starts at offset prefix.
    bytes_.assign(prefix, 'M');  // a self-extractor's module in front
    const uint8_t marker[7] = {'V', 'e', 'k', '!', 0x1A, 0x07, 0x00};
    bytes_.insert(bytes_.end(), marker, marker + 7);
    std::vector<uint8_t> h = Base(0x73, mainFlags);
    // A 16-bit and a 32-bit field of the main header, written as zero.
    Put16(h, 0);
    Put32(h, 0);
    Finish(h, false);
  }

  Builder& File(const Entry& e) {
    std::vector<uint8_t> field = e.nameField;
    // A non-empty nameField wins; otherwise the narrow name's bytes are stored.
    if (field.empty()) field.assign(e.name.begin(), e.name.end());
    std::vector<uint8_t> h = Base(0x74, e.flags);
    Put32(h, static_cast<uint32_t>(e.data.size()));
    // The packed size is always the real data length, so the reader's step to the next header is
    // right even when the unpacked size is overridden.
    Put32(h, e.unpackedSizeOverride >= 0 ? static_cast<uint32_t>(e.unpackedSizeOverride) : static_cast<uint32_t>(e.data.size()));
    h.push_back(e.hostSystem);
    uint32_t crc = e.crcOverride >= 0 ? static_cast<uint32_t>(e.crcOverride) : Crc(e.data.data(), e.data.size());
    // XOR with a nonzero constant always changes the CRC, so badDataCrc never matches the data.
    Put32(h, e.badDataCrc ? crc ^ 0x5A5A5A5A : crc);
    Put32(h, e.dosTime);
    h.push_back(e.methodVersion);
    h.push_back(e.methodCode);
    Put16(h, static_cast<uint16_t>(field.size()));
    Put32(h, e.attributes);
    h.insert(h.end(), field.begin(), field.end());
    Finish(h, e.badHeaderCrc);
    bytes_.insert(bytes_.end(), e.data.begin(), e.data.end());
    return *this;
  }

  Builder& Folder(const std::string& name, uint32_t attributes = 0x10) {
    Entry e;
    e.name = name;
    e.flags = kFlagDirectory;
    e.attributes = attributes;
    e.methodCode = 0x30;
    e.methodVersion = 20;
    return File(e);
  }

  // extra: the sub-block's extra data (the stream name of "STM").
  Builder& SubBlock(const std::string& name, const std::string& data, const std::string& extra = "",
                    bool badHeaderCrc = false, bool badDataCrc = false) {
    // A file-like header of type 0x7A with equal packed and unpacked sizes and a zero attribute
    // field.
    std::vector<uint8_t> h = Base(0x7A, 0);
    Put32(h, static_cast<uint32_t>(data.size()));
    Put32(h, static_cast<uint32_t>(data.size()));
    h.push_back(2);
    Put32(h, Crc(data.data(), data.size()) ^ (badDataCrc ? 1u : 0u));
    Put32(h, kDosTime);
    h.push_back(29);
    h.push_back(0x30);
    Put16(h, static_cast<uint16_t>(name.size()));
    Put32(h, 0);
    h.insert(h.end(), name.begin(), name.end());
    // extra follows the name with no length of its own; its extent is whatever the header size
    // leaves past the name.
    h.insert(h.end(), extra.begin(), extra.end());
    Finish(h, badHeaderCrc);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }

  Builder& Block(uint8_t type, uint16_t flags = 0) {
    std::vector<uint8_t> h = Base(type, flags);
    Finish(h, false);
    return *this;
  }

  // The end block is a bare header, with the flags that ask for a next volume when needed.
  Builder& End(uint16_t flags = 0) { return Block(0x7B, flags); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  static void Put16(std::vector<uint8_t>& h, uint16_t v) {
    h.push_back(static_cast<uint8_t>(v));
    h.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Put32(std::vector<uint8_t>& h, uint32_t v) {
    for (int i = 0; i < 4; i++) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static std::vector<uint8_t> Base(uint8_t type, uint16_t flags) {
    std::vector<uint8_t> h(2, 0);
    h.push_back(type);
    Put16(h, flags);
    Put16(h, 0);  // size, filled by Finish
    return h;
  }
  void Finish(std::vector<uint8_t>& h, bool badCrc) {
    // The size covers the whole header, its checksum included, and only the low 16 bits are kept.
    h[5] = static_cast<uint8_t>(h.size());
    h[6] = static_cast<uint8_t>(h.size() >> 8);
    // The checksum is the low 16 bits of the CRC-32 over everything after its own slot, taken once
    // the size is in place, so changing the size afterwards would break it.
    uint16_t crc = static_cast<uint16_t>(Crc(h.data() + 2, h.size() - 2));
    if (badCrc) crc ^= 0x1234;
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    bytes_.insert(bytes_.end(), h.begin(), h.end());
  }

  std::vector<uint8_t> bytes_;
};

}  // namespace vektest
