// Arbitrary bytes into LzDecoder::Decode through a memory pipe. The first
// byte chooses how the rest is used: cut into 1 to 4 files decoded one
// after the other (solid or not), the file size, and the method version.
// Past its input the decoder decodes zeros up to the file's size, which
// made most of the time go into megabytes of output from a few bytes: a
// file is cut to 256 bytes per input byte (plus 4 KiB) unless bits 6 and 7
// of the first byte are both set, which keeps the full size, so that files
// that cross the window's end stay in reach. PPM heaps are at most 4 MiB
// (fuzz::kPpmHeapLimit), so one heap serves every input.
// One decoder serves all inputs, as in a run: a non-solid start resets all
// state that steers decoding, so findings still reproduce on their own;
// only old window bytes may differ. Output beyond a file's size can only be
// whole filter blocks (fuzz::BoundedSink). Filter programs get 2000 steps,
// as in the filter targets: a program that loops to the full budget took
// ~100 ms a run and proves nothing more than its first steps do.
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "fuzz_support.h"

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
  const bool fullSize = (control & 0xC0) == 0xC0;

  static DataPipe pipe;
  static fuzz::BoundedSink sink;
  static LzDecoder decoder(&pipe, &sink);
  sink.next = &pipe;
  LzDecoder::SetPpmHeapLimit(fuzz::kPpmHeapLimit);
  decoder.SetFilterStepBudget(2000);
  size_t part = size / static_cast<size_t>(files);
  for (int f = 0; f < files; f++) {
    size_t length = f == files - 1 ? size - part * static_cast<size_t>(f) : part;
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(data + part * static_cast<size_t>(f), length);
    pipe.SetMemoryOutput(output.data(), output.size());
    const uint64_t cut = 256 * static_cast<uint64_t>(length) + 4096;
    const uint64_t fileSize = fullSize || destSize < cut ? destSize : cut;
    sink.StartFile(fileSize);
    decoder.SetDestSize(fileSize);
    decoder.Decode(version, f > 0 && solid);
  }
  return 0;
}
