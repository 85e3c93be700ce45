// A plain driver for instruction-count profiling of the LZ decoder
// (valgrind --tool=callgrind gives repeatable counts where wall time on a
// shared machine does not):
//   vek_lz_profile pack FILE PACKED      compress FILE with vekpack's encoder
//   vek_lz_profile decode PACKED FILE [N] decode PACKED N times, check FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "vekpack/lz_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "pack") == 0) {
    Bytes data = ReadWholeFile(argv[2]);
    LzEncoder encoder;
    Bytes packed = encoder.Compress(data.data(), data.size(), false);
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(packed.data()),
                                                    static_cast<std::streamsize>(packed.size()));
    return 0;
  }
  if (argc >= 4 && strcmp(argv[1], "decode") == 0) {
    Bytes packed = ReadWholeFile(argv[2]);
    Bytes data = ReadWholeFile(argv[3]);
    int reps = argc > 4 ? atoi(argv[4]) : 1;
    Bytes out(data.size());
    DataPipe pipe;
    LzDecoder decoder(&pipe);
    for (int i = 0; i < reps; i++) {
      pipe.Reset();
      pipe.showProgress = false;
      pipe.skipMode = true;
      pipe.SetMemoryInput(packed.data(), packed.size());
      pipe.SetMemoryOutput(out.data(), out.size());
      decoder.SetDestSize(data.size());
      decoder.Decode(LzEncoder::kMethodVersion, false);
    }
    if (out != data) {
      fprintf(stderr, "decoded data differs\n");
      return 1;
    }
    return 0;
  }
  fprintf(stderr, "usage: %s pack FILE PACKED | decode PACKED FILE [REPS]\n", argv[0]);
  return 2;
}
