#pragma once
// Codes tokens as blocks: chooses where one table set ends and the next
// begins, builds and sends the tables (absolute or relative to the previous
// set, with run codes), and writes the symbols and the end-of-block bits.
// Table state survives between the files of a solid run.
#include <cstdint>
#include <vector>

#include "lz_bit_writer.h"
#include "lz_encoder.h"
#include "lz_tokens.h"

namespace lz {

class BlockWriter {
 public:
  BlockWriter(const LzOptions& options, LzStats* stats);

  // Starts a file. A non-solid file forgets the tables of earlier files.
  void BeginFile(BitWriter* out, bool solid);

  // Where the tokens should change tables: ascending offsets from 0 to
  // count, each pair bounding one block.
  std::vector<size_t> SplitPoints(const Token* tokens, size_t count);

  // Codes the tokens as one block: with new tables, or, at the start of a
  // solid file whose predecessor left its tables valid, possibly with those.
  void WriteBlock(const Token* tokens, size_t count);

  // The records that Filter tokens stand for (the bytes after symbol 257).
  void SetFilterRecords(const std::vector<std::vector<uint8_t>>* records) { records_ = records; }

  // Ends the file's data (symbol 256 and the two end bits) and pads it to
  // a whole byte.
  void EndFile();

  // Ends the LZ part where a PPM block follows in the same file: unless the
  // decoder reads a block header anyway, symbol 256 with "new block".
  void EndBeforePpm();
  // After a PPM part the decoder reads a new table set first; its old
  // lengths stay unless the part began a non-solid file.
  void AfterPpmPart(bool solid);

 private:
  struct Plan;  // symbols and counts of one block under one low-distance start

  void MakePlan(const Token* tokens, size_t count, int lowStart, Plan* plan) const;
  uint64_t DataBits(const Plan& plan, const uint8_t* lengths) const;
  uint64_t WriteTables(const uint8_t* lengths, bool dryRun);
  void WriteSymbols(const Token* tokens, size_t count, const Plan& plan);
  void PutSymbol(int index) { out_->Put(codes_[index], lengths_[index]); }
  uint32_t Random();

  LzOptions options_;
  LzStats* stats_;
  BitWriter* out_ = nullptr;
  bool blockOpen_ = false;   // a block of the current file is being written
  bool keptTables_ = false;  // the decoder enters this file with valid tables
  int lowDistPrev_ = 0;      // the decoder's lowDistPrev
  uint8_t lengths_[kTableLengths] = {};  // current set = the decoder's oldLengths
  uint16_t codes_[kTableLengths] = {};
  uint32_t rng_;
  const std::vector<std::vector<uint8_t>>* records_ = nullptr;
};

}  // namespace lz
