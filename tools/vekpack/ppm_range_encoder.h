#pragma once
// Carry-less range encoder of PPM blocks, the mirror of RangeDecoder: the
// same subranges and the same normalisation, so the decoder consumes
// exactly the bytes written here (four of them at the flush).
#include <cstdint>
#include <vector>

class PpmRangeEncoder {
 public:
  explicit PpmRangeEncoder(std::vector<uint8_t>* output = nullptr) : out(output) {}
  void Start(std::vector<uint8_t>* output) {
    out = output;
    low = 0;
    range = 0xFFFFFFFFu;
  }
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    range /= total;
    low += start * range;
    range *= size;
    Normalize();
  }
  void EncodeBinary(uint32_t size0, int bit) {
    range >>= 14;
    if (bit == 0) {
      range *= size0;
    } else {
      low += size0 * range;
      range *= (1u << 14) - size0;
    }
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 4; i++) {
      out->push_back(static_cast<uint8_t>(low >> 24));
      low <<= 8;
    }
  }

 private:
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= (1u << 24)) {
        if (range >= (1u << 15)) break;
        range = (0u - low) & ((1u << 15) - 1);
      }
      out->push_back(static_cast<uint8_t>(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  std::vector<uint8_t>* out;
  uint32_t low = 0;
  uint32_t range = 0xFFFFFFFFu;
};
