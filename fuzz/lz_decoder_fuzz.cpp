// Arbitrary bytes into LzDecoder::Decode through a memory pipe. The first
// byte chooses how the rest is used: cut into 1 to 4 files decoded one
// after the other (solid or not), the file size, and the method version.
// One decoder serves all inputs, as in a run: a non-solid start resets all
// state that steers decoding, so findings still reproduce on their own;
// only old window bytes may differ.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static std::vector<uint8_t> output(LzDecoder::kWindowSize);
  const uint8_t control = data[0];
  data++;
  size--;
  const int files = 1 + (control & 3);
  const uint64_t destSizes[4] = {0, 100, 65536, LzDecoder::kWindowSize};
  const uint64_t destSize = destSizes[(control >> 2) & 3];
  const bool solid = (control & 0x10) != 0;
  const int version = (control & 0x20) ? 36 : 29;

  static DataPipe pipe;
  static LzDecoder decoder(&pipe);
  size_t part = size / static_cast<size_t>(files);
  for (int f = 0; f < files; f++) {
    size_t length = f == files - 1 ? size - part * static_cast<size_t>(f) : part;
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(data + part * static_cast<size_t>(f), length);
    pipe.SetMemoryOutput(output.data(), output.size());
    decoder.SetDestSize(destSize);
    decoder.Decode(version, f > 0 && solid);
    // Plain output never goes beyond the file's size.
    if (static_cast<uint64_t>(pipe.unpackedWritten) > destSize) {
      fprintf(stderr, "wrote %lld bytes for a file of %llu\n", static_cast<long long>(pipe.unpackedWritten),
              static_cast<unsigned long long>(destSize));
      abort();
    }
  }
  return 0;
}
