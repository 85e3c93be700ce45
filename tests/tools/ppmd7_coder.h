#pragma once
// The range coder of another archive format that uses the same PPM model
// (the 7z flavour: 64-bit low with carry propagation through a cached byte,
// normalisation to 2^24, a leading zero byte). Test support only: driving
// our model with this coder lets its output be compared with an independent
// implementation of the model (Debian's python3-ppmd).
#include <cstdint>
#include <vector>

class Ppmd7RangeEncoder {
 public:
  explicit Ppmd7RangeEncoder(std::vector<uint8_t>* output) : out(output) {}
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    range /= total;
    low += static_cast<uint64_t>(start) * range;
    range *= size;
    Normalize();
  }
  void EncodeBinary(uint32_t size0, int bit) {
    uint32_t bound = (range >> 14) * size0;
    if (bit == 0) {
      range = bound;
    } else {
      low += bound;
      range -= bound;
    }
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 5; i++) ShiftLow();
  }

 private:
  void Normalize() {
    while (range < (1u << 24)) {
      range <<= 8;
      ShiftLow();
    }
  }
  // A byte leaves only when no carry can reach it any more; a run of 0xFF
  // bytes waits in cacheSize.
  void ShiftLow() {
    if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
      uint8_t carry = static_cast<uint8_t>(low >> 32);
      uint8_t byte = cache;
      do {
        out->push_back(static_cast<uint8_t>(byte + carry));
        byte = 0xFF;
      } while (--cacheSize != 0);
      cache = static_cast<uint8_t>(static_cast<uint32_t>(low) >> 24);
    }
    cacheSize++;
    low = (low & 0x00FFFFFFu) << 8;
  }
  std::vector<uint8_t>* out;
  uint64_t low = 0;
  uint32_t range = 0xFFFFFFFFu;
  uint8_t cache = 0;
  uint64_t cacheSize = 1;
};

class Ppmd7RangeDecoder {
 public:
  Ppmd7RangeDecoder(const uint8_t* data, size_t size) : p(data), end(data + size) {
    // The encoder's first byte is always 0.
    Next();
    for (int i = 0; i < 4; i++) code = (code << 8) | Next();
  }
  uint32_t GetCount(uint32_t total) { return code / (range /= total); }
  void Decode(uint32_t lowCount, uint32_t highCount) {
    code -= lowCount * range;
    range *= highCount - lowCount;
    Normalize();
  }
  bool DecodeBinary(uint32_t size0) {
    uint32_t bound = (range >> 14) * size0;
    bool hit = code < bound;
    if (hit) {
      range = bound;
    } else {
      code -= bound;
      range -= bound;
    }
    Normalize();
    return hit;
  }

 private:
  uint8_t Next() { return p < end ? *p++ : 0; }
  void Normalize() {
    while (range < (1u << 24)) {
      code = (code << 8) | Next();
      range <<= 8;
    }
  }
  const uint8_t* p;
  const uint8_t* end;
  uint32_t code = 0;
  uint32_t range = 0xFFFFFFFFu;
};
