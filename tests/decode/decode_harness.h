// One LZ decoder over a memory pipe, for tests that feed it whole streams.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"

class DecodeHarness {
 public:
  using Bytes = std::vector<uint8_t>;
  // slack: output room beyond the file's size, for filter blocks and
  // overruns that a test wants to see rather than have cut off.
  explicit DecodeHarness(size_t outputSlack) : decoder(&pipe), slack(outputSlack) {}
  Bytes Run(const Bytes& packed, uint64_t destSize, bool solid = false) {
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(packed.data(), packed.size());
    output.assign(destSize + slack, 0);
    pipe.SetMemoryOutput(output.data(), output.size());
    decoder.SetDestSize(destSize);
    decoder.Decode(29, solid);
    return Bytes(output.begin(), output.begin() + static_cast<ptrdiff_t>(output.size() - pipe.memoryRemaining));
  }
  DataPipe pipe;
  LzDecoder decoder;
  Bytes output;

 private:
  size_t slack;
};
