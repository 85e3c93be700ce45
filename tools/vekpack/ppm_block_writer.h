#pragma once
// Writes PPM blocks: the block header, bytes through the model, and the
// escape commands of the decode loop. Header-only so that the decoder's
// tests can build PPM streams on every platform.
#include <cstdint>
#include <vector>

#include "decode/ppm_model.h"
#include "ppm_encode_step.h"
#include "ppm_range_encoder.h"

class PpmBlockWriter {
 public:
  // Escape commands after the escape byte.
  enum Command { kNewBlock = 0, kLiteralEscape = 1, kEndOfFile = 2, kFilter = 3, kMatch = 4, kRun = 5 };

  // Orders 2..16 and 19, 22, .. 64 can be stated in a header; others are
  // rounded down to one of these.
  static int ValidOrder(int order) {
    if (order < 2) return 2;
    if (order > 64) return 64;
    if (order > 16) return 16 + (order - 16) / 3 * 3;
    return order;
  }

  // Starts a block at the end of `output` (which must be byte-aligned
  // there). reset: a fresh model of this order and heap size (MiB, 1..256);
  // otherwise the model goes on. escape >= 0 sets a new escape byte.
  void StartBlock(std::vector<uint8_t>* output, bool reset, int order = 6, int heapMiB = 16, int escape = -1) {
    out = output;
    uint32_t flags = 0x80;
    if (reset) {
      order = ValidOrder(order);
      uint32_t code = order <= 16 ? static_cast<uint32_t>(order - 1) : static_cast<uint32_t>(15 + (order - 16) / 3);
      flags |= 0x20 | code;
    }
    if (escape >= 0) flags |= 0x40;
    out->push_back(static_cast<uint8_t>(flags));
    if (reset) out->push_back(static_cast<uint8_t>(heapMiB - 1));
    if (escape >= 0) {
      out->push_back(static_cast<uint8_t>(escape));
      escapeByte = escape;
    }
    if (reset) model.Start(static_cast<uint32_t>(heapMiB) << 20, order);
    coder.Start(out);
  }
  // One symbol through the model as it is; the commands are made of these.
  void Symbol(uint8_t b) { PpmEncodeByte(model, coder, b); }
  // One byte of data; the escape byte itself goes out as escape, 1.
  void Literal(uint8_t b) {
    Symbol(b);
    if (b == escapeByte) Symbol(kLiteralEscape);
  }
  // distance 2..2^24+1, length 32..287.
  void Match(uint32_t distance, uint32_t length) {
    Symbol(static_cast<uint8_t>(escapeByte));
    Symbol(kMatch);
    uint32_t d = distance - 2;
    Symbol(static_cast<uint8_t>(d >> 16));
    Symbol(static_cast<uint8_t>(d >> 8));
    Symbol(static_cast<uint8_t>(d));
    Symbol(static_cast<uint8_t>(length - 32));
  }
  // The previous byte repeated, length 4..259.
  void Run(uint32_t length) {
    Symbol(static_cast<uint8_t>(escapeByte));
    Symbol(kRun);
    Symbol(static_cast<uint8_t>(length - 4));
  }
  // Escape 0: a new block (of either kind) follows in the caller's bytes.
  void EndBlock() {
    Symbol(static_cast<uint8_t>(escapeByte));
    Symbol(kNewBlock);
    coder.Flush();
  }
  // Escape 2: the file's data ends.
  void EndFile() {
    Symbol(static_cast<uint8_t>(escapeByte));
    Symbol(kEndOfFile);
    coder.Flush();
  }

  PpmModel model;
  PpmRangeEncoder coder;
  std::vector<uint8_t>* out = nullptr;
  int escapeByte = 2;
};
