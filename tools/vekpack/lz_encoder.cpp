#include "lz_encoder.h"

#include <algorithm>
#include <cstring>

#include "lz_bit_writer.h"
#include "lz_block_writer.h"
#include "lz_match_finder.h"
#include "lz_parser.h"
#include "vekpack/filter_encoder.h"

namespace {

// Input parsed per step. Optimal parsing keeps every candidate match of a
// step in memory, so it takes smaller steps.
constexpr size_t kPieceSize = 1 << 20;
constexpr size_t kOptimalPieceSize = 1 << 18;
constexpr uint64_t kLookahead = 1024;        // bytes kept beyond a step for matches
constexpr size_t kMinTokensToSplit = 1 << 16;
constexpr size_t kMaxPendingTokens = 1 << 22;

}  // namespace

struct LzEncoder::State {
  explicit State(const LzOptions& opts)
      : options(Clamped(opts)),
        config(lz::ConfigForLevel(options.level)),
        finder(config.finder),
        parser(options, config, &finder),
        blocks(options, &stats) {
    prices.SetDefault();
  }

  static LzOptions Clamped(LzOptions o) {
    o.level = std::clamp(o.level, 1, 5);
    return o;
  }

  void FlushBlocks(bool final);
  // The start of a part of the stream (LZ or PPM): a part that does not
  // continue a solid run starts the decoder's state afresh. True when it
  // continues.
  bool StartPart(bool solid) {
    const bool continues = solid && started;
    if (!continues) {
      const uint64_t streamEnd = bufStart + buf.size();
      buf.clear();
      bufStart = streamEnd;
      runStart = streamEnd;
      reps = lz::RepState();
      filterWriter.Reset();
    }
    started = true;
    return continues;
  }

  LzOptions options;
  lz::ParserConfig config;
  LzStats stats;
  lz::MatchFinder finder;
  lz::Parser parser;
  lz::BlockWriter blocks;
  lz::CostModel prices;
  lz::RepState reps;

  // History and input: absolute stream positions [bufStart, bufStart + buf.size()).
  std::vector<uint8_t> buf;
  uint64_t bufStart = 0;
  uint64_t runStart = 0;  // where the current solid run began
  bool started = false;
  std::vector<lz::Token> pending;  // parsed, not yet written
  vekpack::FilterRecordWriter filterWriter;
  std::vector<std::vector<uint8_t>> records;  // of the current file
};

void LzEncoder::State::FlushBlocks(bool final) {
  if (!final && pending.size() < kMinTokensToSplit) return;
  std::vector<size_t> points = blocks.SplitPoints(pending.data(), pending.size());
  size_t blockCount = points.size() - 1;
  // The last block may still grow with the next input, unless it is
  // already large.
  size_t write = blockCount;
  if (!final && pending.size() - points[blockCount - 1] < kMaxPendingTokens) write--;
  for (size_t b = 0; b < write; b++) blocks.WriteBlock(pending.data() + points[b], points[b + 1] - points[b]);
  pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(points[write]));
}

LzEncoder::LzEncoder(const LzOptions& options) : state_(new State(options)) {}
LzEncoder::~LzEncoder() = default;

const LzStats& LzEncoder::Stats() const { return state_->stats; }

void LzEncoder::AddPpmPart(const uint8_t* data, size_t size, bool solid) {
  State& s = *state_;
  s.blocks.AfterPpmPart(s.StartPart(solid));
  // Keep a window's worth of history.
  s.buf.insert(s.buf.end(), data, data + size);
  uint64_t end = s.bufStart + s.buf.size();
  uint64_t keepFrom = end > s.runStart + lz::kWindowSize ? end - lz::kWindowSize : s.runStart;
  if (keepFrom > s.bufStart + 2 * kPieceSize) {
    s.buf.erase(s.buf.begin(), s.buf.begin() + static_cast<ptrdiff_t>(keepFrom - s.bufStart));
    s.bufStart = keepFrom;
  }
}

std::vector<uint8_t> LzEncoder::LeaveForPpm() {
  std::vector<uint8_t> out;
  lz::BitWriter bits(&out);
  state_->blocks.BeginFile(&bits, true);
  state_->blocks.EndBeforePpm();
  return out;
}

std::vector<uint8_t> LzEncoder::PpmFilterRecord(const vekpack::FilterRecordPlan& plan, uint32_t start) {
  return state_->filterWriter.Record(plan, start);
}

std::vector<uint8_t> LzEncoder::Compress(const uint8_t* data, size_t size, bool solid, bool ppmFollows) {
  return CompressWithFilters(data, size, solid, {}, ppmFollows);
}

std::vector<uint8_t> LzEncoder::CompressWithFilters(const uint8_t* data, size_t size, bool solid,
                                                    const std::vector<vekpack::FilterRecordPlan>& plans,
                                                    bool ppmFollows) {
  State& s = *state_;
  const uint64_t streamEnd = s.bufStart + s.buf.size();
  const bool continues = s.StartPart(solid);
  s.records.clear();
  s.blocks.SetFilterRecords(&s.records);
  const uint64_t fileStart = streamEnd;
  size_t nextPlan = 0;

  std::vector<uint8_t> out;
  lz::BitWriter bits(&out);
  s.blocks.BeginFile(&bits, continues);
  s.pending.clear();

  uint64_t cursor = streamEnd;
  size_t fed = 0;
  for (;;) {
    size_t piece = std::min(s.config.optimal ? kOptimalPieceSize : kPieceSize, size - fed);
    if (piece > 0) {
      // Keep the window's worth of history before the cursor, no more.
      uint64_t keepFrom = cursor > s.runStart + lz::kWindowSize ? cursor - lz::kWindowSize : s.runStart;
      if (keepFrom > s.bufStart && s.buf.size() + piece > lz::kWindowSize + 2 * kPieceSize) {
        s.buf.erase(s.buf.begin(), s.buf.begin() + static_cast<ptrdiff_t>(keepFrom - s.bufStart));
        s.bufStart = keepFrom;
      }
      s.buf.insert(s.buf.end(), data + fed, data + fed + piece);
      fed += piece;
    }
    const uint64_t end = s.bufStart + s.buf.size();
    const bool last = fed == size;
    const uint64_t limit = last ? end : end - std::min<uint64_t>(kLookahead, end - cursor);
    s.finder.SetBuffer(s.buf.data(), s.bufStart, end, s.runStart);
    size_t before = s.pending.size();
    const uint64_t parsedFrom = cursor;
    cursor = s.parser.Parse(cursor, limit, &s.reps, s.prices, &s.pending);
    if (nextPlan < plans.size() && s.pending.size() > before) {
      // Each record goes before the symbol that reaches its block, with the
      // block's distance from that symbol's start.
      std::vector<lz::Token> tail(s.pending.begin() + static_cast<ptrdiff_t>(before), s.pending.end());
      s.pending.resize(before);
      uint64_t pos = parsedFrom;
      for (const lz::Token& t : tail) {
        while (nextPlan < plans.size() && fileStart + plans[nextPlan].position < pos + t.length + s.options.filterLead) {
          uint64_t at = fileStart + plans[nextPlan].position;
          uint32_t start = at > pos ? uint32_t(at - pos) : 0;
          s.records.push_back(s.filterWriter.Record(plans[nextPlan], start));
          s.pending.push_back(lz::Token{lz::TokenKind::Filter, 0, 0, uint32_t(s.records.size() - 1)});
          nextPlan++;
        }
        s.pending.push_back(t);
        pos += t.length;
      }
    }
    if (s.pending.size() > before) {
      std::vector<uint32_t> counts(lz::kTableLengths, 0);
      for (size_t i = before; i < s.pending.size(); i++) lz::CountToken(s.pending[i], counts.data());
      s.prices.SetFromCounts(counts.data());
    }
    if (last && cursor >= end) break;
    s.FlushBlocks(false);
  }
  s.FlushBlocks(true);
  if (ppmFollows) {
    s.blocks.EndBeforePpm();
  } else {
    s.blocks.EndFile();
  }
  return out;
}
