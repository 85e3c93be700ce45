#include "lz_encoder.h"

#include <stdexcept>

struct LzEncoder::State {
  LzOptions options;
};

LzEncoder::LzEncoder(const LzOptions& options) : state_(new State{options}) {}
LzEncoder::~LzEncoder() = default;

std::vector<uint8_t> LzEncoder::Compress(const uint8_t*, size_t, bool) {
  throw std::logic_error("LzEncoder::Compress: not implemented yet");
}
