// PPM blocks from arbitrary bytes. Three leading bytes choose the block
// headers: the order code, the memory byte, whether a new escape byte is
// set, how many solid files the rest is cut into, whether later files
// rebuild the model or continue it, and the file size. The rest is the
// range decoder's input: every byte string decodes to some symbol sequence
// until a count falls outside its total, so the model sees arbitrary
// sequences, restarts, escape commands and switches to LZ blocks.
//
// Speed: random symbols escape down to the order-0 context almost every
// time, and the decoder goes on decoding the zeros past the end of its
// input, so the cost of an input is the length of its output. Files stay
// short (at most six bytes per input byte), and the memory byte counts
// in steps of 2 KiB instead of 1 MiB, the smallest heap that holds the
// order-0 context (2 to 64 KiB; one control bit keeps MiB steps, 1 to
// 2 MiB): a few dozen to a few thousand symbols exhaust the heap, merge
// free blocks and restart the model. Filter programs from escape 3 get
// 2000 steps, as in the other decoder targets: once the corpus held
// programs that loop to the full budget, the rate fell to a third.
// fuzz-flags: -max_len=600
#include <algorithm>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static std::vector<uint8_t> output(LzDecoder::kWindowSize);
  static std::vector<uint8_t> packed;
  const uint8_t control = data[0];
  const uint8_t orderCode = data[1] & 0x1f;
  const uint8_t escape = data[1] >> 5;  // a small escape byte: commands come often
  const bool mibSteps = (control & 0x40) != 0;
  const uint8_t memory = data[2] & (mibSteps ? 1 : 31);
  data += 3;
  size -= 3;
  const int files = 1 + control % 3;
  const uint64_t destSizes[4] = {24, 160, 640, 2400};
  const uint64_t destSize = destSizes[(control >> 2) & 3];
  const bool resetEach = (control & 0x10) != 0;
  const bool newEscape = (control & 0x20) != 0;

  static DataPipe pipe;
  static fuzz::BoundedSink sink;
  static LzDecoder decoder(&pipe, &sink);
  sink.next = &pipe;
  decoder.ppmMemoryShift = mibSteps ? 20 : 11;
  decoder.SetFilterStepBudget(2000);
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
    // Past its input the decoder decodes zeros; no file is much longer
    // than what its input can code.
    uint64_t fileSize = std::min<uint64_t>(destSize, 6 * length + 16);
    sink.StartFile(fileSize);
    decoder.SetDestSize(fileSize);
    decoder.Decode(29, f > 0);
  }
  return 0;
}
