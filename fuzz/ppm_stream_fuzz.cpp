// PPM blocks from arbitrary bytes. Three leading bytes choose the block
// headers: the order code, the model memory (1 to 8 MiB), whether a new
// escape byte is set, how many solid files the rest is cut into, whether
// later files rebuild the model or continue it, and the file size. The
// rest is the range decoder's input: every byte string decodes to some
// symbol sequence until a count falls outside its total, so the model sees
// arbitrary sequences, restarts, escape commands and switches to LZ blocks.
// Random symbols escape down to order 0 almost every time, so inputs are
// kept short.
// fuzz-flags: -max_len=600
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static std::vector<uint8_t> output(LzDecoder::kWindowSize);
  static std::vector<uint8_t> packed;
  const uint8_t control = data[0];
  const uint8_t orderCode = data[1] & 0x1f;
  const uint8_t escape = data[1] >> 5;  // a small escape byte: commands come often
  const uint8_t memory = data[2] & 7;
  data += 3;
  size -= 3;
  const int files = 1 + control % 3;
  const uint64_t destSizes[4] = {100, 1000, 4096, 20000};
  const uint64_t destSize = destSizes[(control >> 2) & 3];
  const bool resetEach = (control & 0x10) != 0;
  const bool newEscape = (control & 0x20) != 0;

  static DataPipe pipe;
  static LzDecoder decoder(&pipe);
  size_t part = size / static_cast<size_t>(files);
  for (int f = 0; f < files; f++) {
    size_t length = f == files - 1 ? size - part * static_cast<size_t>(f) : part;
    packed.clear();
    bool reset = f == 0 || resetEach;
    packed.push_back(static_cast<uint8_t>(0x80 | (reset ? 0x20 | orderCode : 0) | (newEscape ? 0x40 : 0)));
    if (reset) packed.push_back(memory);
    if (newEscape) packed.push_back(escape);
    packed.insert(packed.end(), data + part * static_cast<size_t>(f), data + part * static_cast<size_t>(f) + length);
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(packed.data(), packed.size());
    pipe.SetMemoryOutput(output.data(), output.size());
    decoder.SetDestSize(destSize);
    decoder.Decode(29, f > 0);
    if (static_cast<uint64_t>(pipe.unpackedWritten) > destSize) {
      fprintf(stderr, "wrote %lld bytes for a file of %llu\n", static_cast<long long>(pipe.unpackedWritten),
              static_cast<unsigned long long>(destSize));
      abort();
    }
  }
  return 0;
}
