#pragma once
// Decoder of methods 29 and 36: LZ blocks with prefix codes (and, later,
// PPM blocks and filters) into a 4 MiB window, flushed to an UnpackedSink.
// One object serves a whole run; its state carries over between the
// entries of a solid archive.
#include "decode/bit_reader.h"
#include "decode/byte_stream.h"
#include "decode/filter_machine.h"
#include "decode/huffman_table.h"
#include "decode/ppm_model.h"
#include "decode/range_decoder.h"
#include "platform/memory.h"
#include "platform/types.h"

struct Filter;

class LzDecoder {
 public:
  static constexpr uint32_t kWindowSize = 0x400000;
  static constexpr uint32_t kWindowMask = kWindowSize - 1;
  // The window is flushed once less than this is free: no LZ match is
  // longer (258 + 2 for far distances).
  static constexpr uint32_t kMaxLzMatch = 260;
  // Bytes allocated after the window: match copies inside the decode loop
  // move 16 bytes at a time and may touch up to 15 bytes past a match that
  // ends at the window's last byte (they put back what they overwrote).
  static constexpr uint32_t kWindowSlack = 32;

  // Alphabet sizes; the code lengths of one table set follow each other in
  // this order.
  static constexpr uint32_t kMainSymbols = 299;
  static constexpr uint32_t kDistSymbols = 60;
  static constexpr uint32_t kLowDistSymbols = 17;
  static constexpr uint32_t kRepLenSymbols = 28;
  static constexpr uint32_t kBitLengthSymbols = 20;
  static constexpr uint32_t kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;

  LzDecoder(PackedSource* source, UnpackedSink* sink);
  // A pipe that is both source and sink (the extraction's DataPipe).
  template <typename Pipe>
  explicit LzDecoder(Pipe* pipe) : LzDecoder(static_cast<PackedSource*>(pipe), static_cast<UnpackedSink*>(pipe)) {}
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  void SetDestSize(uint64_t size) { destSize = size; }
  // A PPM header's memory byte M asks for (M + 1) << ppmMemoryShift bytes
  // of model heap: 1 MiB steps. The fuzz target takes smaller steps (11 at
  // least: 2 KiB hold the order-0 context) so that short inputs exhaust the
  // heap and restart the model.
  uint32_t ppmMemoryShift = 20;
  // Fuzzing: the largest PPM heap any decoder of the process takes (0: no
  // limit). Under a sanitizer a heap of up to 256 MiB costs milliseconds to
  // map and poison; a model that never fills the smaller heap decodes
  // exactly as it would in the full one.
  static void SetPpmHeapLimit(uint32_t bytes) { ppmHeapLimit = bytes; }
  // Fuzzing: the steps one filter run may take in every decoder the process
  // makes from now on (0: the full budget), for decoders made deep inside
  // the engine where SetFilterStepBudget cannot reach.
  static void SetFilterStepLimit(int32_t steps) { filterStepLimit = steps; }
  // Decodes one file into the sink. Other method versions read and write
  // nothing. Corrupt input ends the file quietly; the sink's CRC tells.
  void Decode(int methodVersion, bool solid);

  // Used by the block kinds and filters that plug into the decode loop.
  bool ReadCodeTables();
  void CopyMatch(uint32_t length, uint32_t distance);
  void FlushWindow();
  // A filter record inside a PPM block (escape command 3). `next` returns
  // the next byte the PPM model decodes, or -1 for corrupt data.
  using FilterByteSource = int (*)(void* context);
  bool ReadFilterFromPpm(FilterByteSource next, void* context);
  // Fuzzing: the steps one filter run may take, so that endless loops end fast.
  void SetFilterStepBudget(int32_t steps) { machine.stepBudget = steps; }

 private:
  enum class LoopEnd { Stop, Return, SwitchBlock };

  void ResetState(bool solid);
  void BuildDecodeTables(const uint8_t* lengths);
  LoopEnd DecodeLzBlock();
  LoopEnd DecodePpmBlock();
  bool ReadPpmHeader();
  bool ReadBlockEnd();
  bool ReadFilterFromLz();
  int DecodePpmByte();
  bool AddFilter(uint32_t flags, const uint8_t* body, uint32_t length);
  void ResetFilters();
  void RunFilter(Filter* filter);
  void WriteArea(uint32_t start, uint32_t end);
  void WriteData(const uint8_t* data, uint32_t count);

  static inline uint32_t ppmHeapLimit = 0;
  static inline int32_t filterStepLimit = 0;

  UnpackedSink* output;
  BitReader input;
  uint8_t* window = nullptr;
  uint32_t unpackPos = 0;
  uint32_t flushedPos = 0;
  uint32_t recentDist[4] = {};
  uint32_t prevDist = 0;
  uint32_t prevLength = 0;
  int32_t lowDistPrev = 0;
  int32_t lowDistRepeat = 0;
  bool tablesValid = false;
  uint8_t oldLengths[kTableLengths] = {};
  HuffmanTable mainTable;
  HuffmanTable distTable;
  HuffmanTable lowDistTable;
  HuffmanTable repLenTable;
  HuffmanTable bitLengthTable;
  bool ppmBlock = false;
  int32_t ppmEscape = 2;
  PpmModel ppm;
  RangeDecoder rangeDecoder;
  uint64_t destSize = 0;
  uint64_t writtenSize = 0;
  GrowArray<uint8_t> filterBody;
  // Filters (filter_records.cpp, lz_output.cpp).
  FilterMachine machine;
  BitReader recordReader;
  GrowArray<Filter*> filters;
  GrowArray<Filter*> pendingFilters;
  // Set when a flush empties a slot: only then is there anything to close
  // up, so a long run of records without flushes stays linear.
  bool pendingGaps = false;
  GrowArray<uint32_t> lastFilterLengths;
  uint32_t lastFilterNum = 0;
};
