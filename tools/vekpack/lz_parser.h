#pragma once
// Turns bytes into tokens. Fast levels use a greedy or lazy parse with
// estimated prices; the best levels search the cheapest path through the
// candidate matches of a stretch of input (forward dynamic programming over
// positions, tracking the recent distances along the way).
#include <cstdint>
#include <vector>

#include "lz_encoder.h"
#include "lz_match_finder.h"
#include "lz_tokens.h"

namespace lz {

struct ParserConfig {
  bool optimal = false;
  bool lazy = false;
  int passes = 1;  // optimal parsing: price passes over each stretch
  uint32_t niceLength = 64;
  int maxMatchesPerPosition = 16;
  // Greedy and lazy parsing: after 2 << skipShift literals in a row, skip
  // (run >> skipShift) positions between searches; 0 never skips.
  int skipShift = 0;
  MatchFinderConfig finder;
};

ParserConfig ConfigForLevel(int level);

class Parser {
 public:
  Parser(const LzOptions& options, const ParserConfig& config, MatchFinder* finder);

  // Parses positions from `cursor` on until at least `limit` (the finder's
  // buffer must hold the bytes up to its End(), which may lie past limit for
  // look-ahead). Appends tokens, updates the state and returns the new
  // cursor. `prices` guide the choices; optimal parsing refines its own.
  uint64_t Parse(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                 std::vector<Token>* out);

 private:
  uint64_t ParseLazy(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                     std::vector<Token>* out);
  uint64_t ParseOptimal(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                        std::vector<Token>* out);
  void OptimalPass(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                   std::vector<Token>* out);
  uint32_t Random();

  LzOptions options_;
  ParserConfig config_;
  MatchFinder* finder_;
  uint32_t rng_;

  // Candidates of the current stretch for optimal parsing.
  std::vector<uint32_t> matchStart_;  // per position: index into matches_
  std::vector<Match> matches_;
  std::vector<uint32_t> shortDist_;
};

}  // namespace lz
