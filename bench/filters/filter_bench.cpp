// The x86 filter on x86.dll: the library packed by vekpack's default level
// with and without the filter, decoded from memory, beside zlib's inflate
// (level 6 and 9) and libdeflate (level 12) on the same file in the same
// run. Speeds are MB/s of unpacked data; the summary gives each row's best
// speed and size and our filtered row's ratios to the peers.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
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
#include "vekpack/filter_encoder.h"
#include "vekpack/lz_encoder.h"

namespace {

using bench::Bytes;
using bench::ReadWholeFile;

// main fills these once before registering anything. The benchmarks read them during the run and
// rely on them staying unchanged.
Bytes dll;
Bytes plain;      // vekpack -m3 --filter none
Bytes filtered;   // vekpack -m3 (x86 calls over the code section)
// The count of filter record plans that ApplyFilters produced. It is printed only in the summary
// header.
size_t records = 0;
Bytes deflated6, deflated9;

// The common tail of every row: it compares the last pass's output with dll, counts unpacked
// bytes, and sets the ratio as packed size over dll size. The summary multiplies the ratio back by
// dll size to print the byte count, so 0.450 for a 1000000-byte file prints 450000.
void Finish(benchmark::State& state, const Bytes& out, size_t packed) {
  if (out != dll) state.SkipWithError("decoded data differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dll.size()));
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(dll.size());
}

// Serves both vek rows through the Bytes pointer bound at registration. The two rows share this
// loop and differ only in the stream they decode.
void VekDecode(benchmark::State& state, const Bytes* packed) {
  DataPipe pipe;
  LzDecoder decoder(&pipe);
  Bytes out(dll.size());
  for (auto _ : state) {
    pipe.Reset();
    pipe.showProgress = false;
    pipe.skipMode = true;  // no CRC: measure the decoder alone
    pipe.SetMemoryInput(packed->data(), packed->size());
    pipe.SetMemoryOutput(out.data(), out.size());
    decoder.SetDestSize(dll.size());
    decoder.Decode(29, false);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, out, packed->size());
}

// One raw-deflate loop serves both the level 6 and the level 9 streams. The z_stream is reset, not
// rebuilt, for each pass.
void Inflate(benchmark::State& state, const Bytes* packed) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes out(dll.size());
  for (auto _ : state) {
    inflateReset(&z);
    z.next_in = const_cast<uint8_t*>(packed->data());
    z.avail_in = static_cast<uInt>(packed->size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&z);
  Finish(state, out, packed->size());
}

#ifdef VEK_HAVE_LIBDEFLATE
Bytes libdeflated;

// With no actual-size pointer, libdeflate succeeds only if the output fills the buffer exactly.
// That holds here because the buffer is dll.size() bytes.
void LibdeflateDecode(benchmark::State& state) {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Bytes out(dll.size());
  for (auto _ : state) {
    libdeflate_deflate_decompress(d, libdeflated.data(), libdeflated.size(), out.data(), out.size(), nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  Finish(state, out, libdeflated.size());
}
#endif

class SummaryReporter : public bench::BestRunReporter {
 public:
  // Each row is compared with the filtered row: the last column is vek_x86_filter's speed over
  // that row's, so 2.00 means the filtered decode ran twice as fast. Absent rows are skipped
  // through count, so operator[] inserts no zero speed for them.
  void Summary() {
    double ours = speeds["vek_x86_filter"];
    printf("\nx86.dll (%zu bytes), %zu filter records\n", dll.size(), records);
    printf("%-22s %10s %8s %12s %14s\n", "decoder", "bytes", "size", "decode MB/s", "x86-filter x");
    for (const char* name : {"vek_x86_filter", "vek_no_filter", "zlib_inflate6", "zlib_inflate9", "libdeflate12"}) {
      if (speeds.count(name) == 0) continue;
      double s = speeds[name];
      printf("%-22s %10.0f %8.3f %12.1f %14.2f\n", name, ratios[name] * double(dll.size()), ratios[name], s / 1e6,
             s > 0 ? ours / s : 0);
    }
  }
};

}  // namespace

// The filtered stream is built the way the packer builds it. Filter blocks are planned over the
// raw bytes and applied into transformed, with one plan per record. The transformed bytes are then
// compressed with those plans passed along. If ApplyFilters fails there is no filtered row to
// compare, so the program exits with 1.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* corpusOverride = getenv("VEK_BENCH_CORPUS");
  std::string corpus = corpusOverride != nullptr ? corpusOverride : VEK_BENCH_CORPUS;
  dll = ReadWholeFile(corpus + "/x86.dll");
  if (dll.empty()) {
    fprintf(stderr, "missing corpus file %s/x86.dll\n", corpus.c_str());
    return 1;
  }
  // The same steps as vekpack -m3 with and without --filter none.
  plain = LzEncoder().Compress(dll.data(), dll.size(), false);
  vekpack::FilterOptions options;
  std::vector<vekpack::FilterBlock> blocks = vekpack::PlanFilters(dll.data(), dll.size(), options);
  Bytes transformed;
  std::vector<vekpack::FilterRecordPlan> plans;
  if (!vekpack::ApplyFilters(dll.data(), dll.size(), blocks, options, &transformed, &plans)) {
    fprintf(stderr, "x86.dll takes no filter\n");
    return 1;
  }
  records = plans.size();
  filtered = LzEncoder().CompressWithFilters(transformed.data(), transformed.size(), false, plans);
  deflated6 = bench::Deflate(dll, 6);
  deflated9 = bench::Deflate(dll, 9);

  benchmark::RegisterBenchmark("vek_x86_filter", VekDecode, &filtered)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("vek_no_filter", VekDecode, &plain)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("zlib_inflate6", Inflate, &deflated6)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("zlib_inflate9", Inflate, &deflated9)->Unit(benchmark::kMillisecond);
#ifdef VEK_HAVE_LIBDEFLATE
  // Level 12 is libdeflate's highest. The stream is built, and its row registered, only when
  // libdeflate is compiled in.
  libdeflated = bench::LibdeflateCompress(dll, 12);
  benchmark::RegisterBenchmark("libdeflate12", LibdeflateDecode)->Unit(benchmark::kMillisecond);
#endif
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
