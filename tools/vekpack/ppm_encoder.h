#pragma once
// The compressor of methods 29/36 with both block kinds: LZ blocks from
// LzEncoder and PPM blocks from the PPM model, chosen per file or per
// segment of a file, switching kinds inside a file and across a solid run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "lz_encoder.h"

struct PpmOptions {
  enum class Use { Off, Auto, Always };
  Use use = Use::Off;
  int order = 6;     // 2..64 (orders above 16 in steps of 3)
  int heapMiB = 16;  // 1..256

  // --- Knobs for tests. ---
  // Decide the block kind for every this many bytes instead of per file,
  // which mixes LZ and PPM blocks inside files; 0 decides per file.
  size_t segmentSize = 0;
  // The escape byte of fresh models; -1 picks the rarest byte of the data.
  int escape = -1;
  // Shortest repeat sent as a match (escape 4) and shortest run of one byte
  // (escape 5); 0 keeps the defaults, which send only long ones.
  uint32_t minMatch = 0;
  // Order and heap (MiB) of each fresh model in turn, instead of the ones
  // above: one archive can then hold files of many orders.
  std::vector<std::pair<int, int>> cycle;
};

struct PpmStats {
  uint64_t ppmBytes = 0;
  uint64_t lzBytes = 0;
  uint64_t freshModels = 0;
  uint64_t switches = 0;  // block kind changes inside files
  uint64_t matches = 0;
  uint64_t runs = 0;
  uint64_t escapedLiterals = 0;
  uint64_t restarts = 0;
  uint64_t filterRecords = 0;  // escape command 3
};

class MixedEncoder {
 public:
  MixedEncoder(const LzOptions& lz, const PpmOptions& ppm);
  ~MixedEncoder();
  MixedEncoder(const MixedEncoder&) = delete;
  MixedEncoder& operator=(const MixedEncoder&) = delete;

  // As LzEncoder::Compress: one file's complete packed stream; solid
  // continues the previous call (window, tables, PPM model, escape byte).
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);
  // Filtered data with its filter records: symbol 257 in LZ parts, escape
  // command 3 in PPM parts (positions in `data`, ascending).
  std::vector<uint8_t> CompressWithFilters(const uint8_t* data, size_t size, bool solid,
                                           const std::vector<vekpack::FilterRecordPlan>& records);

  const PpmStats& Stats() const;
  const LzStats& LzStatistics() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when the data looks like text (PPM's usual win over LZ).
bool LooksLikeText(const uint8_t* data, size_t size);
