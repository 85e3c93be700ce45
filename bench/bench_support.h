// What the benchmark programs share: reading a corpus file, and a console
// reporter that keeps each benchmark's best speed and its size ratio for
// the summary lines the scripts read.
#pragma once

#include <benchmark/benchmark.h>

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
