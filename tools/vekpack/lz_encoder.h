#pragma once
// Compressor for method 29: LZ77 over a 4 MiB window with canonical prefix
// codes, the counterpart of LzDecoder. One encoder object serves a whole
// archive so that solid files continue the window, the recent distances and
// the code tables of the file before them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct LzOptions {
  // 1 = fastest (greedy, short hash chains) .. 5 = best (long chains,
  // cost-driven parsing). Values outside are clamped.
  int level = 3;

  // --- Knobs for tests: they keep the output valid but force or forbid
  // particular encodings so that every decoder path can be reached. ---

  // Start a new table set (end-of-block bit 1) at least every this many
  // input bytes; 0 lets the encoder decide.
  size_t maxBlockSize = 0;

  // How code lengths are sent: Auto picks whichever is smaller.
  enum class TableCoding { Auto, Absolute, Delta };
  TableCoding tableCoding = TableCoding::Auto;

  // The end-of-file bits: KeepTables (0,0) lets the next solid file go on
  // with the current tables, NewTables (0,1) makes it read new ones.
  enum class FileEnd { Auto, KeepTables, NewTables };
  FileEnd fileEnd = FileEnd::Auto;

  bool allowRepeatLast = true;     // main symbol 258
  bool allowRecentDist = true;     // main symbols 259..262
  bool allowShortMatch = true;     // main symbols 263..270
  bool allowLongMatch = true;      // main symbols 271..298
  bool allowLowDistRepeat = true;  // low-distance symbol 16
  bool allowRunCodes = true;       // code-length symbols 16..19

  // Non-zero: wherever several encodings are legal, pick one pseudo-randomly
  // from this seed (symbol kinds, block ends, table coding, run codes).
  uint32_t chaosSeed = 0;
};

class LzEncoder {
 public:
  explicit LzEncoder(const LzOptions& options = LzOptions());
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // The method version to put into the file header.
  static constexpr int kMethodVersion = 29;

  // Compresses one file's data into its complete packed stream. solid=true
  // continues from the previous call (window, distances, tables); the file
  // header must then carry the solid flag. solid=false starts afresh. The
  // first call of a fresh encoder may pass either.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
