#pragma once
// Appends bit fields to a byte vector, most significant bit first, the order
// in which the decoder's bit reader takes them.
#include <cstdint>
#include <vector>

namespace lz {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

  // Writes the low `count` bits of `value` (count 0..32).
  void Put(uint32_t value, int count) {
    if (count == 0) return;
    if (count > 24) {
      Put(value >> 16, count - 16);
      Put(value & 0xFFFF, 16);
      return;
    }
    acc_ = (acc_ << count) | (value & ((1u << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_->push_back(static_cast<uint8_t>(acc_ >> pending_));
    }
  }

  // Pads with zero bits up to the next byte boundary.
  void AlignToByte() {
    if (pending_ > 0) Put(0, 8 - pending_);
  }

  // Bits written so far.
  uint64_t BitCount() const { return out_->size() * 8 + static_cast<uint64_t>(pending_); }

 private:
  std::vector<uint8_t>* out_;
  uint64_t acc_ = 0;
  int pending_ = 0;  // bits in acc_ not yet written out, 0..7
};

}  // namespace lz
