// What the benchmark programs share: reading a corpus file, the peers' raw
// deflate, and a console
// reporter that keeps each benchmark's best speed and its size ratio for
// the summary lines the scripts read.
#pragma once

#include <benchmark/benchmark.h>
#include <zlib.h>
#if VEK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Raw deflate (no zlib header or checksum): our decoders keep no CRC in
// these runs either.
inline Bytes Deflate(const Bytes& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

#if VEK_HAVE_LIBDEFLATE
inline Bytes LibdeflateCompress(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}
#endif

class BestRunReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      auto speed = run.counters.find("bytes_per_second");
      auto ratio = run.counters.find("ratio");
      // The best of the repetitions: the least disturbed by other load.
      if (speed != run.counters.end()) {
        double& best = speeds[run.benchmark_name()];
        if (speed->second > best) best = speed->second;
      }
      if (ratio != run.counters.end()) ratios[run.benchmark_name()] = ratio->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  std::map<std::string, double> speeds;
  std::map<std::string, double> ratios;
};

}  // namespace bench
