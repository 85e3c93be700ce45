/*
 * Turns a range of bytes into tokens (literals, long, short, recent-distance and repeat-last
 * matches) by pricing each choice in sixteenths of a bit. Parse chooses a greedy or lazy parser
 * for fast levels and for test mode, and a windowed shortest-path parser for optimal levels; both
 * read candidates from the MatchFinder and advance a RepState with each token taken. CostModel
 * prices come from fixed defaults or from symbol counts, which CountToken gathers in the 404-entry
 * code-length layout, and the optimal parser reprices itself this way between passes.
 */
#include "lz_parser.h"

#include <algorithm>
#include <cmath>

namespace lz {

// ---- Prices ----------------------------------------------------------------

void CostModel::SetDefault() {
  for (int s = 0; s < 256; s++) main[s] = 8 * 16;
  main[kEndOfBlock] = 12 * 16;
  main[257] = 15 * 16;
  main[kRepeatLast] = 6 * 16;
  main[kRecentFirst] = 5 * 16;
  for (int k = 1; k < 4; k++) main[kRecentFirst + k] = (6 + k / 2) * 16;
  for (int k = 0; k < 8; k++) main[kShortFirst + k] = 8 * 16;
  // Long-length slots cost 6 bits for slots 0..3, rising one bit every four slots to 12 bits for
  // slots 24..27.
  for (int k = 0; k < 28; k++) main[kLongFirst + k] = static_cast<uint32_t>(6 + k / 4) * 16;
  for (int k = 0; k < kDistSymbols; k++) dist[k] = 6 * 16;
  for (int k = 0; k < kLowDistSymbols; k++) lowDist[k] = 4 * 16;
  for (int k = 0; k < kRepLenSymbols; k++) repLen[k] = static_cast<uint32_t>(3 + k / 4) * 16;
  Derive();
}

namespace {

// Prices of one alphabet from counts: -log2 of the share, at least one bit
// and at most the code length limit; unseen symbols a little dearer than
// the rarest seen one. An alphabet without counts keeps its previous prices.
void PricesFromCounts(const uint32_t* freqs, int count, uint32_t* prices) {
  // Example: total 1024 gives logTotal 10; a symbol seen 256 times costs 2 bits (32), one seen
  // 1024 times is raised from 0 to 1 bit (16), and an unseen one costs 12 bits (192).
  uint64_t total = 0;
  for (int s = 0; s < count; s++) total += freqs[s];
  if (total == 0) return;
  const double logTotal = std::log2(static_cast<double>(total));
  const double unseen = std::min(15.0, logTotal + 2.0);
  for (int s = 0; s < count; s++) {
    double bits = freqs[s] ? logTotal - std::log2(static_cast<double>(freqs[s])) : unseen;
    bits = std::clamp(bits, 1.0, 15.0);
    prices[s] = static_cast<uint32_t>(bits * 16 + 0.5);
  }
}

}  // namespace

void CostModel::SetFromCounts(const uint32_t* freqs) {
  PricesFromCounts(freqs, kMainSymbols, main);
  PricesFromCounts(freqs + kDistOffset, kDistSymbols, dist);
  PricesFromCounts(freqs + kLowDistOffset, kLowDistSymbols, lowDist);
  PricesFromCounts(freqs + kRepLenOffset, kRepLenSymbols, repLen);
  Derive();
}

// Folds each length's extra bits into one price per length. Example: value 10 is in slot 9 with 1
// extra bit, so longLength[10] = main[280] + 16. Recent lengths start at 2, so recentLength[0] and
// [1] stay 0.
void CostModel::Derive() {
  for (uint32_t v = 0; v < 256; v++) {
    int slot = LengthSlot(v);
    longLength[v] = main[kLongFirst + slot] + kLengthBits[slot] * 16u;
  }
  recentLength[0] = recentLength[1] = 0;
  for (uint32_t len = kMinRepLength; len <= kMaxRepLength; len++) {
    int slot = LengthSlot(len - 2);
    recentLength[len] = repLen[slot] + kLengthBits[slot] * 16u;
  }
}

// Adds the symbols one token emits to counts laid out like the code lengths; a repeat-last token
// counts only its main symbol, as its length comes from the state.
void CountToken(const Token& t, uint32_t* freqs) {
  switch (t.kind) {
    case TokenKind::Literal:
      freqs[t.slot]++;
      break;
    case TokenKind::Long: {
      // Lengths count from the distance's minimum: length 5 at distance 10000 (minimum 4) is value
      // 1, slot 1.
      freqs[kLongFirst + LengthSlot(t.length - MinLongLength(t.distance))]++;
      int slot = DistanceSlot(t.distance);
      freqs[kDistOffset + slot]++;
      // Slots above 9 carry at least four extra bits, whose low four go through the low-distance
      // alphabet. Example: distance 40 gives x = 39 in slot 10 with base 32, so low symbol (39 -
      // 32) & 15 = 7.
      if (slot > 9) freqs[kLowDistOffset + ((t.distance - 1 - kDistSlots.base[slot]) & 15)]++;
      break;
    }
    case TokenKind::Short:
      freqs[kShortFirst + ShortSlot(t.distance)]++;
      break;
    case TokenKind::RepeatLast:
      freqs[kRepeatLast]++;
      break;
    case TokenKind::Recent:
      freqs[kRecentFirst + t.slot]++;
      freqs[kRepLenOffset + LengthSlot(t.length - 2)]++;
      break;
    case TokenKind::Filter:
      freqs[kFilterRecord]++;
      break;
  }
}

// ---- Set-up ------------------------------------------------------------------

ParserConfig ConfigForLevel(int level) {
  ParserConfig c;
  MatchFinderConfig& f = c.finder;
  switch (level) {
    case 1:
      c.skipShift = 5;
      // Fields in order: binaryTree, hashBits, maxDepth, niceLength, rowBits; level 1 checks 4
      // positions in rows of 4 over 2^16 buckets and stops at 16 bytes.
      f = {false, 16, 4, 16, 2};
      break;
    case 2:
      c.lazy = true;
      c.skipShift = 6;
      f = {false, 16, 8, 32, 3};
      break;
    case 3:
      c.lazy = true;
      c.skipShift = 7;
      f = {false, 17, 16, 64, 4};
      break;
    case 4:
      c.optimal = true;
      c.passes = 2;
      f = {true, 22, 32, 64, 0};
      break;
    // Level 5 and any level outside 1..4 get the strongest setting; tree levels leave rowBits 0,
    // which tree mode never reads.
    default:
      c.optimal = true;
      c.passes = 3;
      c.maxMatchesPerPosition = 32;
      f = {true, 22, 128, 192, 0};
      break;
  }
  c.niceLength = f.niceLength;
  return c;
}

// chaosSeed 0 gives state 1; a zero xorshift state would stay zero.
Parser::Parser(const LzOptions& options, const ParserConfig& config, MatchFinder* finder)
    : options_(options), config_(config), finder_(finder), rng_(options.chaosSeed * 2654435761u + 1) {}

uint32_t Parser::Random() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return rng_;
}

uint64_t Parser::Parse(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                       std::vector<Token>* out) {
  if (cursor >= limit) return cursor;
  if (config_.optimal && options_.chaosSeed == 0) return ParseOptimal(cursor, limit, state, prices, out);
  return ParseLazy(cursor, limit, state, prices, out);
}

// ---- Greedy and lazy parsing ------------------------------------------------------

namespace {

constexpr int kMaxCandidates = 32;

struct Choice {
  Token token{};
  int32_t gain = 0;  // bits saved against literals, 1/16 bit
  bool valid = false;
};

struct Candidates {
  Match matches[kMaxCandidates];
  int count = 0;
  uint32_t shortDist = 0;
};

}  // namespace

uint64_t Parser::ParseLazy(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                           std::vector<Token>* out) {
  MatchFinder& mf = *finder_;
  const int maxOut = std::min(config_.maxMatchesPerPosition, kMaxCandidates);
  const bool chaos = options_.chaosSeed != 0;
  // Find indexes a position as it looks there and would return no long matches a second time, so a
  // look-ahead's candidates are kept in the other slot and reused.
  Candidates slots[2];
  int curSlot = 0;
  bool nextReady = false;

  // Literal prices of the bytes from pos on, summed as far as needed.
  uint32_t litSum[kMaxLongLength + 1];
  // Picks the token that saves most over plain literals; gain starts at 0, so a token that saves
  // nothing leaves the choice invalid and a literal is written.
  auto best = [&](uint64_t pos, const Candidates& c, const RepState& st) {
    Choice choice;
    const uint8_t* cur = mf.At(pos);
    const uint32_t room = static_cast<uint32_t>(std::min<uint64_t>(mf.End() - pos, kMaxLongLength));
    uint32_t summed = 0;
    litSum[0] = 0;
    // litSum grows only as far as the longest token asked about; lengths stay within room, at most
    // 260, so the array fits.
    auto saving = [&](uint32_t len) {
      for (; summed < len; summed++) litSum[summed + 1] = litSum[summed] + prices.Literal(cur[summed]);
      return litSum[len];
    };
    auto consider = [&](const Token& t, uint32_t cost) {
      int32_t gain = static_cast<int32_t>(saving(t.length)) - static_cast<int32_t>(cost);
      if (gain > choice.gain) {
        choice.gain = gain;
        choice.token = t;
        choice.valid = true;
      }
    };
    if (options_.allowRecentDist || options_.allowRepeatLast) {
      for (int k = 0; k < 4; k++) {
        uint32_t r = st.recent[k];
        // Zero distances and repeats of an earlier slot are skipped, leaving each distance to its
        // lowest index.
        if (r == 0 || (k > 0 && std::find(st.recent, st.recent + k, r) != st.recent + k)) continue;
        const uint32_t full = mf.LengthAt(pos, r, room);  // symbol 258 may repeat up to 260 bytes
        const uint32_t len = std::min(full, kMaxRepLength);
        if (len < 2) continue;
        if (options_.allowRecentDist) {
          consider(Token{TokenKind::Recent, static_cast<uint8_t>(k), static_cast<uint16_t>(len), r},
                   prices.RecentMatch(k, len));
        }
        // Repeat-last reuses the previous distance and length, so the bytes must agree for the
        // whole previous length, which may exceed the 257 cap of a recent match.
        if (options_.allowRepeatLast && st.prevLength != 0 && r == st.prevDist && full >= st.prevLength) {
          consider(Token{TokenKind::RepeatLast, 0, static_cast<uint16_t>(st.prevLength), r},
                   prices.main[kRepeatLast]);
        }
      }
    }
    if (options_.allowLongMatch) {
      for (int j = 0; j < c.count; j++) {
        uint32_t d = c.matches[j].distance;
        // A match shorter than its distance's minimum (4 from 8192, 5 from 262144) is dropped.
        uint32_t len = std::min(c.matches[j].length, MaxLongLength(d));
        if (len < MinLongLength(d)) continue;
        consider(Token{TokenKind::Long, 0, static_cast<uint16_t>(len), d},
                 prices.LongMatch(len, d, prices.Distance(d)));
      }
    }
    if (options_.allowShortMatch && c.shortDist != 0) {
      consider(Token{TokenKind::Short, 0, 2, c.shortDist}, prices.ShortMatch(c.shortDist));
    }
    return choice;
  };

  // Test mode: any legal encoding, lengths cut at random.
  auto anyLegal = [&](uint64_t pos, const Candidates& c, const RepState& st) {
    Choice choice;
    if (Random() % 4 == 0) return choice;
    std::vector<Token> legal;
    const uint32_t room = static_cast<uint32_t>(std::min<uint64_t>(mf.End() - pos, kMaxLongLength));
    auto cut = [&](uint32_t lo, uint32_t hi) {
      if (Random() % 2) return hi;
      return lo + Random() % (hi - lo + 1);
    };
    for (int k = 0; k < 4; k++) {
      uint32_t r = st.recent[k];
      if (r == 0) continue;
      uint32_t len = mf.LengthAt(pos, r, std::min(room, kMaxRepLength));
      if (len < 2) continue;
      if (options_.allowRecentDist) {
        legal.push_back(Token{TokenKind::Recent, static_cast<uint8_t>(k), static_cast<uint16_t>(cut(2, len)), r});
      }
      // Test mode also spells recent distances as long and short matches, exercising the general
      // encodings of the same distance.
      if (options_.allowLongMatch && len >= MinLongLength(r)) {
        legal.push_back(Token{TokenKind::Long, 0, static_cast<uint16_t>(cut(MinLongLength(r), len)), r});
      }
      if (options_.allowShortMatch && r <= kMaxShortDistance) legal.push_back(Token{TokenKind::Short, 0, 2, r});
    }
    if (options_.allowRepeatLast && st.prevLength != 0 &&
        mf.LengthAt(pos, st.prevDist, std::min(room, st.prevLength)) >= st.prevLength) {
      legal.push_back(Token{TokenKind::RepeatLast, 0, static_cast<uint16_t>(st.prevLength), st.prevDist});
    }
    if (options_.allowLongMatch) {
      for (int j = 0; j < c.count; j++) {
        uint32_t d = c.matches[j].distance;
        uint32_t len = std::min(c.matches[j].length, MaxLongLength(d));
        if (len >= MinLongLength(d)) {
          legal.push_back(Token{TokenKind::Long, 0, static_cast<uint16_t>(cut(MinLongLength(d), len)), d});
        }
      }
    }
    if (options_.allowShortMatch && c.shortDist != 0) legal.push_back(Token{TokenKind::Short, 0, 2, c.shortDist});
    if (!legal.empty()) {
      choice.token = legal[Random() % legal.size()];
      choice.valid = true;
    }
    return choice;
  };

  uint64_t pos = cursor;
  Choice cached;  // the choice at pos when the lazy look-ahead already made it
  bool haveCached = false;
  uint32_t literalRun = 0;
  while (pos < limit) {
    // Example at skipShift 5: after 64 literals, 2 are emitted unsearched; from 1024 on the stride
    // is capped at 32. Skipped bytes count toward literalRun, so the stride keeps growing. Not
    // done while a look-ahead set for pos is pending.
    if (config_.skipShift != 0 && !nextReady && literalRun >= (2u << config_.skipShift)) {
      // A long stretch without matches is probably incompressible: look at
      // fewer positions the longer it lasts (and do not index the others).
      uint64_t skip = std::min<uint64_t>({literalRun >> config_.skipShift, 32, limit - pos});
      for (uint64_t k = 0; k < skip; k++) out->push_back(LiteralToken(mf.At(pos)[k]));
      pos += skip;
      literalRun += static_cast<uint32_t>(skip);
      mf.SkipTo(pos);
      if (pos >= limit) break;
    }
    Candidates& c = slots[curSlot];
    if (!nextReady) c.count = mf.Find(pos, c.matches, maxOut, &c.shortDist);
    nextReady = false;
    // A cached choice was priced against this same state, since the literal written before it left
    // the state unchanged.
    Choice choice = haveCached ? cached : chaos ? anyLegal(pos, c, *state) : best(pos, c, *state);
    haveCached = false;
    // The look-ahead switches only if pos + 1 gains more than one bit (16) over the match at pos,
    // which then becomes a literal.
    if (choice.valid && config_.lazy && !chaos && choice.token.length < config_.niceLength &&
        pos + 1 < mf.End()) {
      Candidates& n = slots[curSlot ^ 1];
      n.count = mf.Find(pos + 1, n.matches, maxOut, &n.shortDist);
      nextReady = true;
      Choice later = best(pos + 1, n, *state);
      if (later.valid && later.gain > choice.gain + 16) {
        choice.valid = false;
        cached = later;  // a literal leaves the state as it is
        haveCached = true;
      }
    }
    if (!choice.valid) {
      out->push_back(LiteralToken(*mf.At(pos)));
      pos++;
      literalRun++;
      // The look-ahead set belongs to the new pos; switching slots makes the next iteration use it
      // without calling Find.
      if (nextReady) curSlot ^= 1;
      continue;
    }
    literalRun = 0;
    out->push_back(choice.token);
    state->Apply(choice.token);
    pos += choice.token.length;
    nextReady = false;
  }
  return pos;
}

// ---- Optimal parsing ---------------------------------------------------------------

namespace {

constexpr uint32_t kWindowSpan = 4096;  // positions priced before a path is chosen
constexpr uint32_t kMaxTarget = kWindowSpan + kMaxLongLength + 1;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// cost is the total price from node 0; from and token give the step of the cheapest arrival.
struct Node {
  uint32_t cost;
  uint32_t from;
  Token token;
  RepState state;  // after the token; valid once the node is visited
};

}  // namespace

uint64_t Parser::ParseOptimal(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                              std::vector<Token>* out) {
  MatchFinder& mf = *finder_;
  const size_t n = static_cast<size_t>(limit - cursor);
  const int maxOut = std::min(config_.maxMatchesPerPosition, kMaxCandidates);
  // Matches for the whole range are found once and stored flat, position i in
  // matches_[matchStart_[i]..matchStart_[i+1]), since Find would not return them again; every pass
  // reads the same set.
  matchStart_.resize(n + 1);
  shortDist_.resize(n);
  matches_.clear();
  Match found[kMaxCandidates];
  for (size_t i = 0; i < n; i++) {
    matchStart_[i] = static_cast<uint32_t>(matches_.size());
    int count = mf.Find(cursor + i, found, maxOut, &shortDist_[i]);
    matches_.insert(matches_.end(), found, found + count);
  }
  matchStart_[n] = static_cast<uint32_t>(matches_.size());

  CostModel model = prices;
  std::vector<Token> tokens;
  RepState st;
  // Each pass restarts from the incoming state; all but the last reprice from the tokens just
  // chosen, so level 5 reprices twice, and only the last pass's tokens and state are kept.
  for (int pass = 0; pass < config_.passes; pass++) {
    tokens.clear();
    st = *state;
    OptimalPass(cursor, limit, &st, model, &tokens);
    if (pass + 1 < config_.passes) {
      std::vector<uint32_t> counts(kTableLengths, 0);
      for (const Token& t : tokens) CountToken(t, counts.data());
      model.SetFromCounts(counts.data());
    }
  }
  out->insert(out->end(), tokens.begin(), tokens.end());
  *state = st;
  return limit;
}

void Parser::OptimalPass(uint64_t cursor, uint64_t limit, RepState* state, const CostModel& prices,
                         std::vector<Token>* out) {
  MatchFinder& mf = *finder_;
  std::vector<Node> nodes(kMaxTarget + 1);
  std::vector<Token> path;
  uint64_t pos = cursor;

  while (pos < limit) {
    const uint32_t maxTarget = static_cast<uint32_t>(std::min<uint64_t>(kMaxTarget, limit - pos));
    nodes[0].cost = 0;
    nodes[0].state = *state;
    uint32_t lastPos = 0;
    // Nodes newly passed by the furthest arrival are marked unreached first; only a strictly lower
    // cost replaces an arrival, so ties keep the first.
    auto relax = [&](uint32_t from, uint32_t to, uint32_t cost, const Token& t) {
      if (to > lastPos) {
        for (uint32_t k = lastPos + 1; k <= to; k++) nodes[k].cost = kInfinite;
        lastPos = to;
      }
      if (cost < nodes[to].cost) {
        nodes[to].cost = cost;
        nodes[to].from = from;
        nodes[to].token = t;
      }
    };
    // Every position is reachable through literals, so the visit below
    // always finds a path; it stops at the furthest arrival.
    Token forced{};
    bool haveForced = false;
    uint32_t i = 0;
    // Every step moves forward, so a node is final when the loop reaches it; its state is derived
    // then from its best predecessor.
    for (; i < lastPos || i == 0; i++) {
      Node& node = nodes[i];
      if (i > 0) {
        node.state = nodes[node.from].state;
        node.state.Apply(node.token);
      }
      const RepState& s = node.state;
      const uint32_t c = node.cost;
      const uint64_t p = pos + i;
      const uint8_t* cur = mf.At(p);
      // reach keeps arrivals inside the window; fullRoom only bounds measured lengths, which
      // decide a forced match that may run past the window.
      const uint32_t reach = std::min<uint32_t>(maxTarget - i, kMaxLongLength);  // longest arrival allowed
      const uint32_t fullRoom = static_cast<uint32_t>(std::min<uint64_t>(limit - p, kMaxLongLength));

      relax(i, i + 1, c + prices.Literal(cur[0]), LiteralToken(cur[0]));

      const size_t idx = static_cast<size_t>(p - cursor);
      const Match* ms = matches_.data() + matchStart_[idx];
      const int count = static_cast<int>(matchStart_[idx + 1] - matchStart_[idx]);
      uint32_t longest = 0;
      Token longestToken{};

      if (options_.allowRecentDist || options_.allowRepeatLast) {
        for (int k = 0; k < 4; k++) {
          uint32_t r = s.recent[k];
          if (r == 0 || (k > 0 && std::find(s.recent, s.recent + k, r) != s.recent + k)) continue;
          const uint32_t full = mf.LengthAt(p, r, fullRoom);  // symbol 258 may repeat up to 260 bytes
          const uint32_t len = std::min(full, kMaxRepLength);
          if (len < 2) continue;
          if (options_.allowRecentDist) {
            if (len > longest) {
              longest = len;
              longestToken = Token{TokenKind::Recent, static_cast<uint8_t>(k), static_cast<uint16_t>(len), r};
            }
            // Every length from 2 up is priced, since a shorter recent match can lead to a cheaper
            // path.
            uint32_t top = std::min(len, reach);
            for (uint32_t l = 2; l <= top; l++) {
              relax(i, i + l, c + prices.RecentMatch(k, l),
                    Token{TokenKind::Recent, static_cast<uint8_t>(k), static_cast<uint16_t>(l), r});
            }
          }
          if (options_.allowRepeatLast && s.prevLength != 0 && r == s.prevDist && full >= s.prevLength) {
            const Token t{TokenKind::RepeatLast, 0, static_cast<uint16_t>(s.prevLength), r};
            if (s.prevLength <= reach) relax(i, i + s.prevLength, c + prices.main[kRepeatLast], t);
            if (s.prevLength >= longest) {
              longest = s.prevLength;
              longestToken = t;
            }
          }
        }
      }
      if (options_.allowShortMatch && shortDist_[idx] != 0 && reach >= 2) {
        uint32_t d = shortDist_[idx];
        relax(i, i + 2, c + prices.ShortMatch(d), Token{TokenKind::Short, 0, 2, d});
      }
      if (options_.allowLongMatch) {
        uint32_t done = 2;
        // Matches come by increasing length; done is the longest length already priced, so each
        // length uses the first match reaching it. Example: (5, d1) and (9, d2) price lengths 3..5
        // with d1 and 6..9 with d2.
        for (int j = 0; j < count; j++) {
          const uint32_t d = ms[j].distance;
          const uint32_t full = std::min(std::min(ms[j].length, MaxLongLength(d)), fullRoom);
          const bool isRecent = options_.allowRecentDist && std::find(s.recent, s.recent + 4, d) != s.recent + 4;
          if (full > longest && full >= MinLongLength(d)) {
            longest = full;
            longestToken = Token{TokenKind::Long, 0, static_cast<uint16_t>(full), d};
          }
          const uint32_t top = std::min(full, reach);
          uint32_t lo = std::max(done + 1, MinLongLength(d));
          if (isRecent) lo = std::max(lo, kMaxRepLength + 1);  // the recent symbol is cheaper
          if (lo <= top) {
            const uint32_t distPrice = prices.Distance(d);
            for (uint32_t l = lo; l <= top; l++) {
              relax(i, i + l, c + prices.LongMatch(l, d, distPrice), Token{TokenKind::Long, 0, static_cast<uint16_t>(l), d});
            }
          }
          done = std::max(done, top);
        }
      }
      // A match of nice length or more ends the window here: the cheapest path to i is kept and
      // the match is taken outright, without pricing the positions it covers.
      if (longest >= config_.niceLength) {
        forced = longestToken;
        haveForced = true;
        break;
      }
    }

    // i is the end point: the furthest arrival, or where a long match is taken
    // outright.
    uint32_t end = i;
    // The end node was reached but never visited, so its state is built here; a forced end was
    // visited. End 0 occurs only when the forced match starts at pos, giving an empty path.
    if (end > 0 && !haveForced) {
      nodes[end].state = nodes[nodes[end].from].state;
      nodes[end].state.Apply(nodes[end].token);
    }
    path.clear();
    // Backtracking yields tokens last to first, so they are appended in reverse.
    for (uint32_t k = end; k > 0; k = nodes[k].from) path.push_back(nodes[k].token);
    out->insert(out->end(), path.rbegin(), path.rend());
    *state = nodes[end].state;
    pos += end;
    if (haveForced) {
      out->push_back(forced);
      state->Apply(forced);
      pos += forced.length;
    }
  }
}

}  // namespace lz
