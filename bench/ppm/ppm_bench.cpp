// PPM decoding speed on text.txt (order 6, 16 MiB model) beside peers in
// the same run: the PPMd decoder of Debian's python3-ppmd (the same model
// behind another range coder, a C library) driven directly on its own
// stream of the same text, zlib's inflate and libdeflate. Speeds are MB/s
// of unpacked data; the summary gives each peer's speed and size next to
// ours (best of --benchmark_repetitions runs).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#ifdef VEK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "bench_support.h"
#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "vekpack/ppm_block_writer.h"

namespace {

using bench::Bytes;
using bench::ReadWholeFile;

// Our block writer, the Python encoder command and the peer decoder all use these values. They
// must agree, because the peer stream is decoded with the parameters it was written with. kHeapMiB
// << 20 gives 16777216 bytes of model memory.
constexpr int kOrder = 6;
constexpr int kHeapMiB = 16;

// Built once in main from text before any benchmark is registered. The benchmarks only read these
// buffers.
Bytes text;
Bytes ours;       // a PPM block as the compressor writes it
Bytes theirs;     // python3-ppmd's stream of the same text
Bytes deflated6;  // raw deflate level 6

// The C library inside python3-ppmd, loaded at run time. Its model record
// is opaque here (a generous buffer); the range decoder record and the
// byte reader are the library's documented plain structs.
struct ByteIn {
  // These fields are read by the library through the struct's layout, so their order and types
  // must stay as they are.
  uint8_t (*read)(const ByteIn* self);
  const uint8_t* at;
  const uint8_t* end;
};
// Returns the next byte and advances, or returns 0 without moving once the cursor is at end. A
// short stream therefore yields zeros instead of reads past the buffer. The const_cast is needed
// because the callback takes a const pointer, yet the cursor must move.
uint8_t ReadOne(const ByteIn* self) {
  ByteIn* in = const_cast<ByteIn*>(self);
  return in->at < in->end ? *in->at++ : 0;
}
// PeerDecode starts range and code at zero, and rangeInit then fills them from the stream.
struct PeerRangeDecoder {
  uint32_t range;
  uint32_t code;
  ByteIn* stream;
};
// The four pointers stay null until Load finds their symbols. PeerDecode calls them unchecked, so
// it is registered only after Load returns true.
struct PpmdLibrary {
  void (*stateInit)(void* model, unsigned order, unsigned memory) = nullptr;
  void (*stateClose)(void* model) = nullptr;
  int (*rangeInit)(PeerRangeDecoder* rc) = nullptr;
  int (*decodeSymbol)(void* model, PeerRangeDecoder* rc) = nullptr;
  bool Load() {
    // This handle is ignored. Loading the Python runtime with RTLD_GLOBAL lets the extension
    // module opened next resolve its Python symbols. If that second open fails, Load returns
    // false.
    dlopen("libpython3.11.so.1.0", RTLD_NOW | RTLD_GLOBAL);
    void* h = dlopen("/usr/lib/python3/dist-packages/_ppmd.abi3.so", RTLD_NOW);
    if (h == nullptr) return false;
    stateInit = reinterpret_cast<decltype(stateInit)>(dlsym(h, "ppmd_state_init"));
    stateClose = reinterpret_cast<decltype(stateClose)>(dlsym(h, "ppmd_state_close"));
    rangeInit = reinterpret_cast<decltype(rangeInit)>(dlsym(h, "Ppmd7z_RangeDec_Init"));
    decodeSymbol = reinterpret_cast<decltype(decodeSymbol)>(dlsym(h, "Ppmd7_DecodeSymbol"));
    // True only when all four symbols were found. The handle is never closed, so the pointers stay
    // valid for the whole process.
    return stateInit && stateClose && rangeInit && decodeSymbol;
  }
} peer;

// Decodes the PPM block from the writer through the same DataPipe path that the LZ benchmarks use,
// and checks the last pass against text.
void PpmDecode(benchmark::State& state) {
  DataPipe pipe;
  LzDecoder decoder(&pipe);
  Bytes out(text.size());
  for (auto _ : state) {
    pipe.Reset();
    pipe.showProgress = false;
    pipe.skipMode = true;  // no CRC: measure the decoder alone
    pipe.SetMemoryInput(ours.data(), ours.size());
    pipe.SetMemoryOutput(out.data(), out.size());
    decoder.SetDestSize(text.size());
    decoder.Decode(29, false);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != text) state.SkipWithError("decoded data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = static_cast<double>(ours.size()) / static_cast<double>(text.size());
}

// Each pass rebuilds the model with stateInit and frees it with stateClose, so model setup is
// timed along with decoding. The loop decodes exactly text.size() symbols and casts each returned
// int to a byte, so an error code shows up as a wrong byte and fails the comparison.
void PeerDecode(benchmark::State& state) {
  // The model record is opaque here: 8192 uint64_t elements give 65536 bytes aligned to 8.
  std::vector<uint64_t> model(65536 / 8);  // the library's model record
  Bytes out(text.size());
  for (auto _ : state) {
    peer.stateInit(model.data(), kOrder, kHeapMiB << 20);
    // in and rc are rebuilt on each pass, so decoding restarts at theirs' first byte. rc points at
    // in, which lives until the pass ends.
    ByteIn in{ReadOne, theirs.data(), theirs.data() + theirs.size()};
    PeerRangeDecoder rc{0, 0, &in};
    peer.rangeInit(&rc);
    for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<uint8_t>(peer.decodeSymbol(model.data(), &rc));
    peer.stateClose(model.data());
    benchmark::DoNotOptimize(out.data());
  }
  if (out != text) state.SkipWithError("python3-ppmd decoded data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = static_cast<double>(theirs.size()) / static_cast<double>(text.size());
}

void Inflate(benchmark::State& state) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(text.size());
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = deflated6.data();
    z.avail_in = static_cast<uInt>(deflated6.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&z);
  if (out != text) state.SkipWithError("inflated data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = static_cast<double>(deflated6.size()) / static_cast<double>(text.size());
}

#ifdef VEK_HAVE_LIBDEFLATE
Bytes libdeflated;  // libdeflate level 12 (its best)

// With no actual-size pointer, success needs the output to fill exactly text.size() bytes. The
// level 12 stream is built in main only when libdeflate is compiled in.
void LibdeflateDecode(benchmark::State& state) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Bytes out(text.size());
  for (auto _ : state) {
    libdeflate_deflate_decompress(d, libdeflated.data(), libdeflated.size(), out.data(), out.size(), nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  if (out != text) state.SkipWithError("libdeflate data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = static_cast<double>(libdeflated.size()) / static_cast<double>(text.size());
}
#endif

class SummaryReporter : public bench::BestRunReporter {
 public:
  // Each row's speed is set against ppm_decode: x2.00 means ours ran twice as fast as that row.
  // The last column is compressed size over text size. Rows that never reported are skipped
  // through count.
  void Summary() {
    double base = speeds["ppm_decode"];
    printf("\ntext.txt, PPM order %d, %d MiB    decode MB/s (ours / it)    size / text\n", kOrder, kHeapMiB);
    for (const char* name : {"ppm_decode", "python3_ppmd_decode", "zlib_inflate6", "libdeflate12"}) {
      if (speeds.count(name) == 0) continue;
      double s = speeds[name];
      printf("%-30s %10.1f (x%5.2f)        %.3f\n", name, s / 1e6, s > 0 ? base / s : 0, ratios[name]);
    }
  }
};

}  // namespace

// Order matters: the text must be read before our block, the peer's stream and the deflate stream
// are built from it. Registration comes after all of them, and Summary runs after the benchmarks.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* corpusOverride = getenv("VEK_BENCH_CORPUS");
  std::string corpus = corpusOverride != nullptr ? corpusOverride : VEK_BENCH_CORPUS;
  text = ReadWholeFile(corpus + "/text.txt");
  if (text.empty()) {
    fprintf(stderr, "missing corpus file %s/text.txt\n", corpus.c_str());
    return 1;
  }
  // Every byte of the text goes into the block as a literal. EndFile then finishes it, so the
  // decoder finds the whole file in ours.
  PpmBlockWriter w;
  w.StartBlock(&ours, true, kOrder, kHeapMiB);
  for (uint8_t b : text) w.Literal(b);
  w.EndFile();

  // python3-ppmd compresses the text itself.
  std::string packedPath = "/tmp/vek-ppm-bench-" + std::to_string(getpid()) + ".ppmd";
  // The Python script is passed inline through -c. Its sys.argv[1] is the text and sys.argv[2] the
  // output path, both appended after the closing quote. stderr is discarded, so a missing module
  // shows only as a nonzero status.
  std::string command = "/usr/bin/python3 -c \"import ppmd, sys\n"
                        "o = open(sys.argv[2], 'wb')\n"
                        "e = ppmd.Ppmd7Encoder(o, " + std::to_string(kOrder) + ", " +
                        std::to_string(kHeapMiB << 20) + ")\n"
                        "e.encode(open(sys.argv[1], 'rb').read())\n"
                        "e.flush()\n"
                        "e.close()\n"
                        "o.close()\" " + corpus + "/text.txt " + packedPath + " 2>/dev/null";
  // theirs stays empty if the command fails, and the temporary file is removed either way. An
  // empty theirs keeps the peer row from being registered.
  if (std::system(command.c_str()) == 0) theirs = ReadWholeFile(packedPath);
  std::remove(packedPath.c_str());

  deflated6 = bench::Deflate(text, 6);

  benchmark::RegisterBenchmark("ppm_decode", PpmDecode)->Unit(benchmark::kMillisecond);
  // The peer row needs both a stream to decode and the four symbols. Without either it is left
  // out, and Summary skips it because it is absent from speeds.
  if (!theirs.empty() && peer.Load()) {
    benchmark::RegisterBenchmark("python3_ppmd_decode", PeerDecode)->Unit(benchmark::kMillisecond);
  } else {
    fprintf(stderr, "python3-ppmd not found: its row is left out\n");
  }
  benchmark::RegisterBenchmark("zlib_inflate6", Inflate)->Unit(benchmark::kMillisecond);
#ifdef VEK_HAVE_LIBDEFLATE
  libdeflated = bench::LibdeflateCompress(text, 12);
  benchmark::RegisterBenchmark("libdeflate12", LibdeflateDecode)->Unit(benchmark::kMillisecond);
#endif
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
