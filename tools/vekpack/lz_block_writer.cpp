/*
 * Turns a file's tokens into prefix-coded blocks whose tables mirror what the decoder will hold.
 * SplitPoints picks block borders by comparing estimated entropy costs of token ranges. For each
 * block, WriteBlock counts symbols into a Plan, builds code lengths, and chooses between new
 * tables and those kept from the previous solid file. It then emits the tables through WriteTables
 * and the symbols through WriteSymbols. The members lengths_, codes_, lowDistPrev_, blockOpen_ and
 * keptTables_ track the decoder's state across calls. Calls go BeginFile, then WriteBlock per
 * block, then EndFile or EndBeforePpm; AfterPpmPart follows a PPM part.
 */
#include "lz_block_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lz_huffman.h"

namespace lz {

namespace {

constexpr int8_t kNoLow = -2;       // token has no low-distance part
constexpr int8_t kImplicitLow = -1; // covered by an earlier symbol 16

struct Alphabet {
  int offset;
  int size;
};
// The four alphabets share one flat table of kTableLengths entries; each is sized and coded
// separately, but freqs, lengths_ and codes_ index it by offset plus symbol.
constexpr Alphabet kAlphabets[4] = {
    {0, kMainSymbols}, {kDistOffset, kDistSymbols}, {kLowDistOffset, kLowDistSymbols}, {kRepLenOffset, kRepLenSymbols}};

// One code-length symbol with its extra bits.
struct LengthItem {
  uint8_t symbol;
  // Number of raw bits that follow the symbol's code; extra is written in that many bits, and
  // plain lengths use zero.
  uint8_t extraBits;
  uint8_t extra;
};

// The code lengths of a table set, ready to send.
struct TableCode {
  std::vector<LengthItem> items;
  uint8_t bitLengths[kBitLengthSymbols];
  uint16_t bitCodes[kBitLengthSymbols];
  uint64_t bits = 0;  // the header after the alignment
};

// Bits the twenty code-length code lengths take (4 each, 8 for a length of
// 15 or a run of 3..17 zeros).
uint64_t BitLengthHeaderBits(const uint8_t* bl) {
  // Must match the nibble loop in WriteTables exactly, or the Auto choice between absolute and
  // delta coding compares wrong sizes. Example: lengths 0,0,0,0,5 cost 8 for the four-zero run
  // plus 4 for the 5.
  uint64_t bits = 0;
  for (int j = 0; j < kBitLengthSymbols;) {
    if (bl[j] == 0) {
      int run = 1;
      while (j + run < kBitLengthSymbols && bl[j + run] == 0 && run < 17) run++;
      if (run >= 3) {
        bits += 8;
        j += run;
        continue;
      }
      bits += 4;
    } else {
      bits += bl[j] == 15 ? 8 : 4;
    }
    j++;
  }
  return bits;
}

}  // namespace

struct BlockWriter::Plan {
  std::vector<int8_t> low;  // per token: kNoLow, kImplicitLow, 0..15 or 16
  uint32_t freqs[kTableLengths];
  int lowEnd = 0;  // lowDistPrev after the block
};

// Random is a 32-bit xorshift seeded from chaosSeed; every call to it sits behind a non-zero
// chaosSeed check.
BlockWriter::BlockWriter(const LzOptions& options, LzStats* stats)
    : options_(options), stats_(stats), rng_(options.chaosSeed * 747796405u + 7) {}

uint32_t BlockWriter::Random() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

// A solid file keeps keptTables_, lengths_, codes_ and lowDistPrev_ from the previous file, so the
// first block may reuse them.
void BlockWriter::BeginFile(BitWriter* out, bool solid) {
  out_ = out;
  blockOpen_ = false;
  if (!solid) {
    // The decoder forgets the tables and clears its old lengths.
    keptTables_ = false;
    lowDistPrev_ = 0;
    // Zeroed lengths_ also serve as the base for delta coding, so a fresh file's first delta table
    // equals its absolute one.
    std::memset(lengths_, 0, sizeof lengths_);
    std::memset(codes_, 0, sizeof codes_);
  }
}

// ---- Where blocks end ----------------------------------------------------------------

namespace {

// Estimated size in bits of a block with the given counts: the entropy of
// each alphabet plus a rough price for its table.
double BlockCost(const uint32_t* h) {
  // For each alphabet, total*log2(total) - sum f*log2(f) equals sum f*log2(total/f), plus 4 bits
  // per used symbol. Example: counts {2,2} give 8 - 4 = 4 bits, plus 8, making 12.
  double bits = 100;
  for (const Alphabet& a : kAlphabets) {
    uint64_t total = 0;
    double sumFlogF = 0;
    int used = 0;
    for (int s = 0; s < a.size; s++) {
      uint32_t f = h[a.offset + s];
      if (f == 0) continue;
      total += f;
      used++;
      sumFlogF += f * std::log2(static_cast<double>(f));
    }
    if (total == 0) continue;
    bits += total * std::log2(static_cast<double>(total)) - sumFlogF + used * 4.0;
  }
  return bits;
}

}  // namespace

std::vector<size_t> BlockWriter::SplitPoints(const Token* tokens, size_t count) {
  std::vector<size_t> points{0};
  if (options_.chaosSeed != 0) {
    // Test mode: a few cuts anywhere.
    int cuts = static_cast<int>(Random() % 4);
    for (int i = 0; i < cuts && count > 1; i++) points.push_back(1 + Random() % (count - 1));
  } else {
    static const int kUnitsByLevel[6] = {0, 4, 16, 64, 128, 256};
    // Index 0 is never read because the level is clamped to 1..5; a higher level allows finer
    // units.
    const size_t maxUnits = static_cast<size_t>(kUnitsByLevel[std::clamp(options_.level, 1, 5)]);
    // Units hold at least 2048 tokens. Example: 100000 tokens at level 3 gives
    // ceil(100000/64)=1563, raised to 2048, so 49 units.
    const size_t unit = std::max<size_t>(2048, (count + maxUnits - 1) / maxUnits);
    const size_t units = (count + unit - 1) / unit;
    if (units > 1) {
      // Cumulative counts at unit borders.
      std::vector<uint32_t> prefix((units + 1) * kTableLengths, 0);
      for (size_t u = 0; u < units; u++) {
        uint32_t* row = &prefix[(u + 1) * kTableLengths];
        std::memcpy(row, &prefix[u * kTableLengths], kTableLengths * sizeof(uint32_t));
        size_t end = std::min(count, (u + 1) * unit);
        for (size_t t = u * unit; t < end; t++) CountToken(tokens[t], row);
      }
      std::vector<uint32_t> h(kTableLengths);
      auto cost = [&](size_t a, size_t b) {
        for (int s = 0; s < kTableLengths; s++) {
          h[s] = prefix[b * kTableLengths + s] - prefix[a * kTableLengths + s];
        }
        return BlockCost(h.data());
      };
      // Top-down: cut a range where two table sets beat one.
      std::vector<std::pair<size_t, size_t>> todo{{0, units}};
      std::vector<size_t> cutUnits;
      while (!todo.empty()) {
        auto [a, b] = todo.back();
        todo.pop_back();
        // A range of one unit cannot be cut.
        if (b - a < 2) continue;
        double whole = cost(a, b);
        double bestCost = whole;
        size_t bestK = 0;
        for (size_t k = a + 1; k < b; k++) {
          double c = cost(a, k) + cost(k, b);
          if (c < bestCost) {
            bestCost = c;
            bestK = k;
          }
        }
        // bestK stays 0 only when no split beats the whole range, since every candidate k is above
        // a. A cut must save more than 256 bits to be made.
        if (bestK != 0 && bestCost < whole - 256) {
          cutUnits.push_back(bestK);
          todo.push_back({a, bestK});
          todo.push_back({bestK, b});
        }
      }
      // Cuts are collected in stack order; the sort below puts them in ascending order. Each k is
      // below units, so k*unit is below count.
      for (size_t k : cutUnits) points.push_back(k * unit);
    }
  }
  points.push_back(count);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  // A token is never split. A single token longer than the limit still forms its own block,
  // because a cut needs bytes > 0. Example: limit 100 with token lengths 60 and 60 gives a cut
  // before the second token.
  if (options_.maxBlockSize != 0) {
    // Also cut wherever a block would cover more input than allowed.
    std::vector<size_t> bounded{0};
    for (size_t p = 1; p < points.size(); p++) {
      size_t bytes = 0;
      for (size_t t = points[p - 1]; t < points[p]; t++) {
        if (bytes > 0 && bytes + tokens[t].length > options_.maxBlockSize) {
          bounded.push_back(t);
          bytes = 0;
        }
        bytes += tokens[t].length;
      }
      bounded.push_back(points[p]);
    }
    points.swap(bounded);
  }
  return points;
}

// ---- One block -------------------------------------------------------------------------

void BlockWriter::MakePlan(const Token* tokens, size_t count, int lowStart, Plan* plan) const {
  std::memset(plan->freqs, 0, sizeof plan->freqs);
  // Every token starts without a low part; only long matches in slots above 9 get one below.
  plan->low.assign(count, kNoLow);
  std::vector<size_t> withLow;  // long matches whose slot has a low part
  for (size_t i = 0; i < count; i++) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Long) {
      // The length is coded relative to the minimum length for this distance.
      plan->freqs[kLongFirst + LengthSlot(t.length - MinLongLength(t.distance))]++;
      int slot = DistanceSlot(t.distance);
      plan->freqs[kDistOffset + slot]++;
      if (slot > 9) {
        // The low four bits of the distance's extra value go through the low-distance alphabet;
        // the remaining high bits are sent raw.
        plan->low[i] = static_cast<int8_t>((t.distance - 1 - kDistSlots.base[slot]) & 15);
        withLow.push_back(i);
      }
    } else {
      // Long matches are counted here instead of by CountToken, because their low-distance symbols
      // depend on the repeat choice below.
      CountToken(t, plan->freqs);
    }
  }
  plan->freqs[kEndOfBlock]++;

  // Symbol 16 stands for the previous low part in this match and the next
  // fifteen; use it only where all sixteen agree and lie in this block, so
  // that no repeat count is left over at the block's end.
  int prev = lowStart;
  // Greedy scan. Example: prev 5 followed by sixteen lows of 5 gives one symbol 16 and fifteen
  // implicit entries; with only fifteen left, each one is explicit.
  for (size_t j = 0; j < withLow.size();) {
    int8_t low = plan->low[withLow[j]];
    bool repeat = options_.allowLowDistRepeat && low == prev && j + 16 <= withLow.size();
    for (size_t k = 1; repeat && k < 16; k++) repeat = plan->low[withLow[j + k]] == low;
    if (repeat) {
      plan->low[withLow[j]] = kLowDistRepeat;
      plan->freqs[kLowDistOffset + kLowDistRepeat]++;
      for (size_t k = 1; k < 16; k++) plan->low[withLow[j + k]] = kImplicitLow;
      j += 16;
    } else {
      plan->freqs[kLowDistOffset + low]++;
      // After a repeat, prev already equals the repeated value, so only explicit symbols update
      // it.
      prev = low;
      j++;
    }
  }
  plan->lowEnd = prev;
}

// Raw extra bits are left out because they are the same under both plans being compared.
uint64_t BlockWriter::DataBits(const Plan& plan, const uint8_t* lengths) const {
  uint64_t bits = 0;
  for (int s = 0; s < kTableLengths; s++) {
    if (plan.freqs[s] == 0) continue;
    // A symbol that is needed but has no code makes the table set unusable; UINT64_MAX tells the
    // caller so.
    if (lengths[s] == 0) return UINT64_MAX;  // the table cannot code this block
    bits += static_cast<uint64_t>(plan.freqs[s]) * lengths[s];
  }
  return bits;
}

namespace {

// Lists the code-length symbols for `lengths`, relative to `base` (all zero
// for absolute tables).
void ListLengthItems(const uint8_t* lengths, const uint8_t* base, bool runs, std::vector<LengthItem>* items,
                     uint32_t (*random)(void*), void* rngOwner) {
  items->clear();
  for (int i = 0; i < kTableLengths;) {
    const uint8_t v = lengths[i];
    // 138 is 11 plus the largest 7-bit extra value. In chaos mode a random limit of 3..138 varies
    // how runs split.
    int limit = 138;
    if (random && random(rngOwner) % 3 == 0) limit = 3 + static_cast<int>(random(rngOwner) % 136);
    if (runs) {
      int run = 0;
      if (v == 0) {
        while (i + run < kTableLengths && lengths[i + run] == 0 && run < limit) run++;
        // Runs of 11 or more use symbol 19 with run-11 in 7 bits; runs of 3..10 use symbol 18 with
        // run-3 in 3 bits. Example: 20 zeros give {19, 7, 9}.
        if (run >= 11) {
          items->push_back({19, 7, static_cast<uint8_t>(run - 11)});
          i += run;
          continue;
        }
        if (run >= 3) {
          items->push_back({18, 3, static_cast<uint8_t>(run - 3)});
          i += run;
          continue;
        }
      } else if (i > 0 && lengths[i - 1] == v) {
        while (i + run < kTableLengths && lengths[i + run] == v && run < limit) run++;
        if (run >= 11) {
          items->push_back({17, 7, static_cast<uint8_t>(run - 11)});
          i += run;
          continue;
        }
        if (run >= 3) {
          items->push_back({16, 3, static_cast<uint8_t>(run - 3)});
          i += run;
          continue;
        }
      }
    }
    // A plain length is sent as (v - base) mod 16. Example: v=3 with base 7 sends 12; an absolute
    // table has base 0 and sends v itself.
    items->push_back({static_cast<uint8_t>((v - base[i]) & 15), 0, 0});
    i++;
  }
}

void FinishTableCode(TableCode* code) {
  uint32_t freqs[kBitLengthSymbols] = {};
  for (const LengthItem& it : code->items) freqs[it.symbol]++;
  BuildCodeLengths(freqs, kBitLengthSymbols, kMaxCodeLength, code->bitLengths);
  BuildCanonicalCodes(code->bitLengths, kBitLengthSymbols, code->bitCodes);
  // The 2 bits are the LZ/PPM flag and the delta flag written below.
  code->bits = 2 + BitLengthHeaderBits(code->bitLengths);
  for (const LengthItem& it : code->items) code->bits += code->bitLengths[it.symbol] + it.extraBits;
}

}  // namespace

uint64_t BlockWriter::WriteTables(const uint8_t* lengths, bool dryRun) {
  static const uint8_t kZeros[kTableLengths] = {};
  auto random = [](void* self) { return static_cast<BlockWriter*>(self)->Random(); };
  // Without chaos, ListLengthItems always uses the 138 limit.
  uint32_t (*rand)(void*) = options_.chaosSeed ? +random : nullptr;

  TableCode absolute, delta;
  ListLengthItems(lengths, kZeros, options_.allowRunCodes, &absolute.items, rand, this);
  FinishTableCode(&absolute);
  ListLengthItems(lengths, lengths_, options_.allowRunCodes, &delta.items, rand, this);
  FinishTableCode(&delta);

  bool useDelta;
  switch (options_.tableCoding) {
    case LzOptions::TableCoding::Absolute:
      useDelta = false;
      break;
    case LzOptions::TableCoding::Delta:
      useDelta = true;
      break;
    default:
      // In Auto mode a tie goes to absolute coding.
      useDelta = options_.chaosSeed ? (Random() & 1) != 0 : delta.bits < absolute.bits;
      break;
  }
  const TableCode& code = useDelta ? delta : absolute;
  // Without chaos, a dry run changes neither the output nor the table state.
  if (dryRun) return code.bits;

  out_->AlignToByte();
  out_->Put(0, 1);  // an LZ block, not PPM
  out_->Put(useDelta ? 1 : 0, 1);
  for (int j = 0; j < kBitLengthSymbols;) {
    const uint8_t len = code.bitLengths[j];
    if (len == 0) {
      int run = 1;
      while (j + run < kBitLengthSymbols && code.bitLengths[j + run] == 0 && run < 17) run++;
      if (run >= 3) {
        // Example: a run of 5 zero lengths is sent as nibbles 15, 3.
        out_->Put(15, 4);
        out_->Put(static_cast<uint32_t>(run - 2), 4);
        j += run;
        continue;
      }
      out_->Put(0, 4);
    } else if (len == 15) {
      out_->Put(15, 4);
      out_->Put(0, 4);
    } else {
      out_->Put(len, 4);
    }
    j++;
  }
  for (const LengthItem& it : code.items) {
    out_->Put(code.bitCodes[it.symbol], code.bitLengths[it.symbol]);
    out_->Put(it.extra, it.extraBits);
    if (it.symbol >= 16) stats_->runCodes[it.symbol - 16]++;
  }
  // The new set becomes the base for the next delta table and the code that PutSymbol uses.
  std::memcpy(lengths_, lengths, kTableLengths);
  for (const Alphabet& a : kAlphabets) BuildCanonicalCodes(lengths_ + a.offset, a.size, codes_ + a.offset);
  // A new table set restarts the decoder's lowDistPrev, which is why the fresh plan is made with
  // lowStart 0.
  lowDistPrev_ = 0;
  stats_->tableSets++;
  if (useDelta) stats_->deltaTables++;
  return code.bits;
}

void BlockWriter::WriteBlock(const Token* tokens, size_t count) {
  // Reuse is possible only for the first block of a file entered with kept tables. In every other
  // case the decoder is inside a block or holds tables, so new tables need an end-of-block symbol
  // with bit 1 first.
  const bool mayReuse = !blockOpen_ && keptTables_;
  const bool mustEscape = blockOpen_ || keptTables_;

  Plan fresh;
  MakePlan(tokens, count, 0, &fresh);
  uint8_t lengths[kTableLengths];
  for (const Alphabet& a : kAlphabets) {
    BuildCodeLengths(fresh.freqs + a.offset, a.size, kMaxCodeLength, lengths + a.offset);
  }

  bool reuse = false;
  Plan kept;
  if (mayReuse) {
    MakePlan(tokens, count, lowDistPrev_, &kept);
    uint64_t keptBits = DataBits(kept, lengths_);
    if (keptBits != UINT64_MAX) {
      if (options_.chaosSeed != 0) {
        reuse = (Random() & 1) != 0;
      } else {
        // The fresh option also pays for its table header and for the end-of-block code under the
        // kept set plus its one bit.
        uint64_t freshBits = DataBits(fresh, lengths) + WriteTables(lengths, true) + lengths_[kEndOfBlock] + 1 + 4;
        reuse = keptBits <= freshBits;
      }
    }
  }

  if (reuse) {
    stats_->reusedTables++;
    WriteSymbols(tokens, count, kept);
    lowDistPrev_ = kept.lowEnd;
  } else {
    if (mustEscape) {
      // End the current block with "more blocks follow".
      PutSymbol(kEndOfBlock);
      out_->Put(1, 1);
      stats_->newTablesInFile++;
    }
    WriteTables(lengths, false);
    WriteSymbols(tokens, count, fresh);
    lowDistPrev_ = fresh.lowEnd;
  }
  // Kept tables serve at most the first block; later blocks are always inside an open block.
  keptTables_ = false;
  blockOpen_ = true;
}

void BlockWriter::WriteSymbols(const Token* tokens, size_t count, const Plan& plan) {
  for (size_t i = 0; i < count; i++) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case TokenKind::Literal:
        PutSymbol(t.slot);
        stats_->literals++;
        break;
      case TokenKind::Long: {
        uint32_t value = t.length - MinLongLength(t.distance);
        int lslot = LengthSlot(value);
        PutSymbol(kLongFirst + lslot);
        out_->Put(value - kLengthBase[lslot], kLengthBits[lslot]);
        int dslot = DistanceSlot(t.distance);
        PutSymbol(kDistOffset + dslot);
        uint32_t extra = t.distance - 1 - kDistSlots.base[dslot];
        int bits = kDistSlots.bits[dslot];
        if (dslot > 9) {
          // An implicit low part writes nothing; the decoder takes it from the earlier symbol 16.
          out_->Put(extra >> 4, bits - 4);
          int8_t low = plan.low[i];
          if (low == kLowDistRepeat) {
            PutSymbol(kLowDistOffset + kLowDistRepeat);
            stats_->lowDistRepeats++;
          } else if (low >= 0) {
            PutSymbol(kLowDistOffset + low);
            stats_->lowDistExplicit++;
          }
        } else {
          out_->Put(extra, bits);
        }
        stats_->longMatches++;
        break;
      }
      case TokenKind::Short: {
        int k = ShortSlot(t.distance);
        PutSymbol(kShortFirst + k);
        out_->Put(t.distance - 1 - kShortDistBase[k], kShortDistBits[k]);
        stats_->shortMatches++;
        break;
      }
      case TokenKind::RepeatLast:
        PutSymbol(kRepeatLast);
        stats_->repeatLast++;
        break;
      case TokenKind::Recent: {
        PutSymbol(kRecentFirst + t.slot);
        // Recent-distance lengths are coded relative to 2, in their own alphabet.
        uint32_t value = t.length - 2u;
        int lslot = LengthSlot(value);
        PutSymbol(kRepLenOffset + lslot);
        out_->Put(value - kLengthBase[lslot], kLengthBits[lslot]);
        stats_->recentMatches[t.slot]++;
        break;
      }
      case TokenKind::Filter:
        PutSymbol(kFilterRecord);
        // A Filter token's distance indexes records_, which must already hold that record.
        for (uint8_t b : (*records_)[t.distance]) out_->Put(b, 8);
        stats_->filterRecords++;
        break;
    }
  }
}

void BlockWriter::EndFile() {
  // The token-free block still has an end-of-block count, so its table can code the symbol 256
  // written below.
  if (!blockOpen_ && !keptTables_) WriteBlock(nullptr, 0);  // an empty file still needs a table
  bool keep;
  switch (options_.fileEnd) {
    case LzOptions::FileEnd::KeepTables:
      keep = true;
      break;
    case LzOptions::FileEnd::NewTables:
      keep = false;
      break;
    default:
      // Keeping costs nothing: the next solid file can still switch to new
      // tables with one end-of-block symbol if the kept ones do not suit it.
      keep = options_.chaosSeed ? (Random() & 1) != 0 : true;
      break;
  }
  PutSymbol(kEndOfBlock);
  // Bit 0 ends the file; the next bit says whether the next solid file may keep these tables.
  out_->Put(0, 1);
  out_->Put(keep ? 0 : 1, 1);
  if (keep) {
    stats_->endKeepTables++;
  } else {
    stats_->endNewTables++;
  }
  out_->AlignToByte();
  keptTables_ = keep;
  blockOpen_ = false;
}

void BlockWriter::EndBeforePpm() {
  // Unless a block is open or tables are kept, the decoder reads a block header anyway and needs
  // no end symbol.
  if (blockOpen_ || keptTables_) {
    PutSymbol(kEndOfBlock);
    out_->Put(1, 1);
    stats_->newTablesInFile++;
  }
  out_->AlignToByte();
  blockOpen_ = false;
  keptTables_ = false;
}

// The decoder reads a new table set after a PPM part, so blocks never continue. Non-solid parts
// also clear the delta base.
void BlockWriter::AfterPpmPart(bool solid) {
  if (!solid) {
    lowDistPrev_ = 0;
    std::memset(lengths_, 0, sizeof lengths_);
    std::memset(codes_, 0, sizeof codes_);
  }
  blockOpen_ = false;
  keptTables_ = false;
}

}  // namespace lz
