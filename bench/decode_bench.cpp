// Decoder throughput against zlib and libdeflate on the fixed corpus, in one
// run: our decoder on streams of our compressor (default level) versus raw
// inflate (zlib, and libdeflate where installed) on the same data deflated
// at level 6; plus packing speed and size versus deflate level 9. Speeds are
// MB/s of unpacked data; a summary of the ratios (best of
// --benchmark_repetitions runs) follows the table.
#include <benchmark/benchmark.h>
#include <zlib.h>
#if VEK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "vekpack/lz_encoder.h"

namespace {

using bench::Bytes;
using bench::Deflate;
using bench::ReadWholeFile;

// Holds one corpus file and its two compressed forms. main builds all of them before any benchmark
// is registered, so the timed loops only decode or pack. Each Sample is heap-owned through a
// unique_ptr, so the pointer given to RegisterBenchmark stays valid while the samples vector
// grows.
struct Sample {
  std::string name;
  Bytes data;
  Bytes packed;     // our compressor, default level
  Bytes deflated6;  // raw deflate, level 6
};

// Every pass resets the pipe and points it at the same packed input and output buffer, so each
// iteration decodes the whole stream from its start. The result is checked once, on the last
// pass's output. The ratio counter is packed size over original size: 300000 packed bytes for a
// 1000000-byte file gives 0.300.
void Decode(benchmark::State& state, const Sample* s) {
  DataPipe pipe;
  LzDecoder decoder(&pipe);
  Bytes out(s->data.size());
  for (auto _ : state) {
    pipe.Reset();
    pipe.showProgress = false;
    pipe.skipMode = true;  // no CRC: measure the decoder alone
    pipe.SetMemoryInput(s->packed.data(), s->packed.size());
    pipe.SetMemoryOutput(out.data(), out.size());
    decoder.SetDestSize(s->data.size());
    decoder.Decode(LzEncoder::kMethodVersion, false);
    benchmark::DoNotOptimize(out.data());
  }
  // The comparison runs after the timed loop, so its cost is not counted. A mismatch marks the run
  // as errored, BestRunReporter skips it, and the summary then reads this row as 0.
  if (out != s->data) state.SkipWithError("decoded data differs");
  // Iterations times the unpacked size becomes the bytes_per_second counter that BestRunReporter
  // reads. Every row is therefore measured in unpacked bytes, whatever its compressed size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->data.size()));
  state.counters["ratio"] = static_cast<double>(s->packed.size()) / static_cast<double>(s->data.size());
}

// A windowBits of -15 makes zlib read raw deflate, which is what bench::Deflate writes. The stream
// is initialised once and reset before each pass, so setup is not timed. Z_FINISH with an output
// buffer of exactly the original size lets one inflate call decode the whole stream.
void Inflate(benchmark::State& state, const Sample* s) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(s->data.size());
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(s->deflated6.data());
    z.avail_in = static_cast<uInt>(s->deflated6.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&z);
  if (out != s->data) state.SkipWithError("inflated data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->data.size()));
  state.counters["ratio"] = static_cast<double>(s->deflated6.size()) / static_cast<double>(s->data.size());
}

#if VEK_HAVE_LIBDEFLATE
// Decompresses in one call into a buffer of the exact original size. The comparison after the loop
// checks the result. No ratio counter is set, so the summary uses only this row's speed.
void LibdeflateInflate(benchmark::State& state, const Sample* s) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Bytes out(s->data.size());
  for (auto _ : state) {
    size_t produced = 0;
    libdeflate_deflate_decompress(d, s->deflated6.data(), s->deflated6.size(), out.data(), out.size(), &produced);
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  if (out != s->data) state.SkipWithError("inflated data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->data.size()));
}
#endif

// Compress returns a new vector on each pass, so allocation is timed along with the encoder.
// packedSize keeps the last pass's length for the ratio that the summary sets beside deflate level
// 9's.
void Pack(benchmark::State& state, const Sample* s) {
  LzEncoder encoder;
  size_t packedSize = 0;
  for (auto _ : state) {
    Bytes packed = encoder.Compress(s->data.data(), s->data.size(), false);
    packedSize = packed.size();
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->data.size()));
  state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(s->data.size());
}

// Each pass goes through bench::Deflate, so stream setup, teardown and output allocation are timed
// too, just as Pack's allocation is.
void Deflate9(benchmark::State& state, const Sample* s) {
  size_t packedSize = 0;
  for (auto _ : state) {
    Bytes packed = Deflate(s->data, 9);
    packedSize = packed.size();
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->data.size()));
  state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(s->data.size());
}

// Prints the table as usual, then each of our figures over zlib's.
class RatioReporter : public bench::BestRunReporter {
 public:
  // Reads the maps that BestRunReporter filled during the run, using operator[]. A row that never
  // reported (libdeflate not built, or an errored run) reads as 0, and the guards then print 0.00
  // instead of dividing by zero. For example, decode at 800e6 B/s against inflate at 400e6 B/s
  // prints 800.0 and 2.00.
  void Summary(const std::vector<std::string>& names) {
    // One line per file; scripts read the columns by name (x0.00 when a
    // peer did not run).
    printf("\n%-12s %12s %10s %12s %10s %12s %10s %12s\n", "file", "decode_MB/s", "x_zlib", "x_libdeflate",
           "pack_MB/s", "x_deflate9", "size", "x_deflate9");
    for (const std::string& n : names) {
      double decode = speeds["decode/" + n], inflate = speeds["zlib_inflate6/" + n];
      double libdeflate = speeds["libdeflate_inflate6/" + n];
      double pack = speeds["pack/" + n], deflate = speeds["zlib_deflate9/" + n];
      // ours is pack's size ratio, and the last column divides it by deflate 9's. A value below 1
      // means our stream is smaller: 0.280 / 0.350 prints 0.800.
      double ours = ratios["pack/" + n], theirs = ratios["zlib_deflate9/" + n];
      printf("%-12s %12.1f %10.2f %12.2f %10.1f %10.2f %12.3f %10.3f\n", n.c_str(), decode / 1e6,
             inflate > 0 ? decode / inflate : 0, libdeflate > 0 ? decode / libdeflate : 0, pack / 1e6,
             deflate > 0 ? pack / deflate : 0, ours, theirs > 0 ? ours / theirs : 0);
    }
  }
};

}  // namespace

// The benchmark names are a prefix plus the file name, and Summary looks them up under the same
// strings. Renaming one side therefore needs the same change on the other.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<Sample>> samples;
  std::vector<std::string> names;
  // The corpus sits beside the main checkout; a worktree elsewhere names it.
  const char* corpus = getenv("VEK_BENCH_CORPUS");
  if (corpus == nullptr) corpus = VEK_BENCH_CORPUS;
  // An empty read (a missing, unreadable or empty file) ends the program with status 1 before any
  // benchmark runs.
  for (const char* name : {"text.txt", "x86.dll", "random.bin"}) {
    auto s = std::make_unique<Sample>();
    s->name = name;
    s->data = ReadWholeFile(std::string(corpus) + "/" + name);
    if (s->data.empty()) {
      fprintf(stderr, "missing corpus file %s/%s\n", corpus, name);
      return 1;
    }
    LzEncoder encoder;
    s->packed = encoder.Compress(s->data.data(), s->data.size(), false);
    s->deflated6 = Deflate(s->data, 6);
    // p points at the heap Sample. Moving s into samples moves only the unique_ptr, so p stays
    // valid until main returns.
    const Sample* p = s.get();
    benchmark::RegisterBenchmark(("decode/" + s->name).c_str(), Decode, p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zlib_inflate6/" + s->name).c_str(), Inflate, p)->Unit(benchmark::kMillisecond);
#if VEK_HAVE_LIBDEFLATE
    benchmark::RegisterBenchmark(("libdeflate_inflate6/" + s->name).c_str(), LibdeflateInflate, p)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark(("pack/" + s->name).c_str(), Pack, p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zlib_deflate9/" + s->name).c_str(), Deflate9, p)->Unit(benchmark::kMillisecond);
    names.push_back(s->name);
    samples.push_back(std::move(s));
  }
  // Summary must follow RunSpecifiedBenchmarks, since it only reads what ReportRuns recorded.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary(names);
  benchmark::Shutdown();
  return 0;
}
