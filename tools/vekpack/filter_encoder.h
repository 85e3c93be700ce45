#pragma once
// Filters on the packing side: which stretches of a file to filter and how
// (by content or by request), the forward transforms whose inverses the
// decoder runs, and the filter records that tell it so.
#include <cstdint>
#include <string>
#include <vector>

namespace vekpack {

// What --filter asks for. Auto detects executables (x86), 24-bit bitmaps
// (colour), PCM sound (audio) and tables of fixed-width records (delta).
struct FilterOptions {
  enum class Mode { Auto, None, X86, X86Jumps, Ia64, Delta, Colour, Audio, Text, Custom };
  Mode mode = Mode::Auto;
  uint32_t channels = 0;  // delta: record width (0 detects)
  // Test knobs that reach the scheduler's and the interpreter's paths.
  bool chain = false;        // each block gets a second filter (delta 1) on top
  uint32_t maxBlock = 0;     // largest block (0: the largest the filter allows)
  bool resetEachFile = false;  // each file's first record resets the filter table
  // Custom: programs of our own, run by the decoder's interpreter.
  enum class Program { Xor, Reverse, Sum, Table };
  Program program = Program::Xor;
  std::vector<uint8_t> customCode;
  std::vector<uint8_t> customGlobal;
};

// Parses a --filter mode (auto, none, x86, e8e9, ia64, delta[:N], colour,
// audio, text, xor:KEY, reverse, sum, table) into the mode fields of
// `options`; false for an unknown one.
bool ParseFilterMode(const std::string& text, FilterOptions* options);

// One filter applied to a stretch of the original file data.
struct FilterBlock {
  uint64_t start = 0;  // offset in the file
  uint32_t length = 0;
  int kind = 0;        // 1..7, 0 for custom code
  uint32_t r0 = 0, r1 = 0;
};

// The filter blocks for one file; empty when nothing pays.
std::vector<FilterBlock> PlanFilters(const uint8_t* data, size_t size, const FilterOptions& options);

// The file as the filters' inverses expect it in the window, and the
// records that ask for them: `position` counts in the transformed data.
struct FilterRecordPlan {
  uint64_t position = 0;
  uint32_t length = 0;  // in the transformed data
  std::vector<uint8_t> code;
  uint32_t regs[7] = {};
  uint8_t regMask = 0;
  std::vector<uint8_t> globalData;
  bool reset = false;  // discard all filters first (number field 0)
};

// Applies the forward transforms; blocks whose transform does not invert
// exactly are left out. Returns false when no filter remains.
bool ApplyFilters(const uint8_t* data, size_t size, const std::vector<FilterBlock>& blocks,
                  const FilterOptions& options, std::vector<uint8_t>* transformed,
                  std::vector<FilterRecordPlan>* records);

// Writes the records of one stream, mirroring the decoder's filter table.
class FilterRecordWriter {
 public:
  void Reset();
  // The bytes after main symbol 257: flags, body length, body. `start` is
  // the block's distance from the decoder's position at the record.
  std::vector<uint8_t> Record(const FilterRecordPlan& plan, uint32_t start);

 private:
  std::vector<std::vector<uint8_t>> defined_;
  std::vector<uint32_t> lastLengths_;
  uint32_t lastNumber_ = 0;
};

// The custom programs. xor: XORs the block with the first byte of its
// user global data plus R0 (set by the record's register mask). reverse:
// writes the block backwards after itself and reports the output there.
// sum: running byte sums in place, one subroutine call per byte. table:
// maps every byte through a 256-byte table in the program's static data.
std::vector<uint8_t> XorKeyProgram();
std::vector<uint8_t> ReverseProgram();
std::vector<uint8_t> SumProgram();
std::vector<uint8_t> TableProgram();

}  // namespace vekpack
