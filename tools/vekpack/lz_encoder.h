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
  // 1 = fastest (greedy) .. 3 = default (lazy) .. 5 = best (cheapest path
  // by symbol prices, deep binary-tree search). Values outside are clamped.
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
  // with the current tables, NewTables (0,1) makes it read new ones. Auto
  // keeps them: the next solid file switches to new tables with one
  // end-of-block symbol when the kept ones do not suit it.
  enum class FileEnd { Auto, KeepTables, NewTables };
  FileEnd fileEnd = FileEnd::Auto;

  bool allowRepeatLast = true;     // main symbol 258
  bool allowRecentDist = true;     // main symbols 259..262
  bool allowShortMatch = true;     // main symbols 263..270
  bool allowLongMatch = true;      // main symbols 271..298
  bool allowLowDistRepeat = true;  // low-distance symbol 16
  bool allowRunCodes = true;       // code-length symbols 16..19

  // Write each filter record this many bytes before its block instead of
  // at the symbol that reaches it (at most 1 MiB).
  uint32_t filterLead = 0;

  // Non-zero: wherever several encodings are legal, pick one pseudo-randomly
  // from this seed (symbol kinds, block ends, table coding, run codes).
  uint32_t chaosSeed = 0;
};

// What the encoder has written so far (over all calls); lets tests check
// that an option reached the path it is meant for.
struct LzStats {
  uint64_t literals = 0;
  uint64_t longMatches = 0;
  uint64_t shortMatches = 0;
  uint64_t repeatLast = 0;
  uint64_t recentMatches[4] = {};
  uint64_t lowDistExplicit = 0;   // low-distance symbols 0..15
  uint64_t lowDistRepeats = 0;    // low-distance symbol 16
  uint64_t tableSets = 0;         // block headers written
  uint64_t deltaTables = 0;       // of those, coded relative to the previous set
  uint64_t runCodes[4] = {};      // code-length symbols 16..19
  uint64_t reusedTables = 0;      // solid files that went on with kept tables
  uint64_t newTablesInFile = 0;   // end-of-block bit 1
  uint64_t endKeepTables = 0;     // end bits 0,0
  uint64_t endNewTables = 0;      // end bits 0,1
  uint64_t filterRecords = 0;     // main symbol 257
};

namespace vekpack {
struct FilterRecordPlan;
}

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
  // first call of a fresh encoder may pass either. In a solid run every
  // file's output must be stored as returned: if the caller keeps a file
  // uncompressed instead, the next call must pass solid=false.
  // ppmFollows: the data goes on in a PPM block of the same file, so the
  // LZ part ends with "new block follows" instead of the file's end bits.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid, bool ppmFollows = false);
  // The same for data that filters transformed: each record goes into the
  // stream at the symbol boundary at or before its block (positions in
  // `data`, ascending).
  std::vector<uint8_t> CompressWithFilters(const uint8_t* data, size_t size, bool solid,
                                           const std::vector<vekpack::FilterRecordPlan>& records,
                                           bool ppmFollows = false);

  // Bytes that a PPM part put into the decoder's window (solid as for
  // Compress): later LZ parts may refer to them, and the decoder enters
  // the next LZ part with a new table set.
  void AddPpmPart(const uint8_t* data, size_t size, bool solid);
  // At the start of a solid file that begins with a PPM block: the bits
  // that leave the tables the previous file may have kept (none if the
  // decoder reads a block header anyway), padded to a byte.
  std::vector<uint8_t> LeaveForPpm();
  // The bytes of a filter record that a PPM part sends after escape
  // command 3, numbered in the same filter table as the LZ parts' records.
  // `start`: the block's distance from the decoder's position at the
  // record. Call it after AddPpmPart for that part.
  std::vector<uint8_t> PpmFilterRecord(const vekpack::FilterRecordPlan& plan, uint32_t start);

  const LzStats& Stats() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
