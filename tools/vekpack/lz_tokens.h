#pragma once
// What the parsers produce and the block writer codes: one token per main
// symbol, the distance state the decoder keeps, and bit costs of symbols.
#include <cstdint>

#include "lz_format.h"

namespace lz {

enum class TokenKind : uint8_t {
  Literal,     // 0..255
  Long,        // 271..298 with a distance slot
  Short,       // 263..270, length 2
  RepeatLast,  // 258
  Recent,      // 259..262; `slot` holds 0..3
  Filter,      // 257 and a filter record; `distance` indexes the records
};

struct Token {
  TokenKind kind;
  uint8_t slot;      // literal byte, or recent-distance index
  uint16_t length;   // bytes produced (1 for a literal)
  uint32_t distance; // 0 for a literal
};

inline Token LiteralToken(uint8_t byte) { return Token{TokenKind::Literal, byte, 1, 0}; }

// The decoder's match history: recentDist[4] (newest first), prevDist and
// prevLength.
struct RepState {
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t prevDist = 0;
  uint32_t prevLength = 0;

  void Apply(const Token& t) {
    switch (t.kind) {
      case TokenKind::Literal:
      case TokenKind::RepeatLast:
      case TokenKind::Filter:
        return;
      case TokenKind::Long:
      case TokenKind::Short:
        recent[3] = recent[2];
        recent[2] = recent[1];
        recent[1] = recent[0];
        break;
      case TokenKind::Recent:
        for (int k = t.slot; k > 0; k--) recent[k] = recent[k - 1];
        break;
    }
    recent[0] = t.distance;
    prevDist = t.distance;
    prevLength = t.length;
  }
};

// Symbol prices in 1/16 bit, from symbol statistics or from a fixed guess.
struct CostModel {
  uint32_t main[kMainSymbols];
  uint32_t dist[kDistSymbols];
  uint32_t lowDist[kLowDistSymbols];
  uint32_t repLen[kRepLenSymbols];
  // Derived: price of a long match's main symbol plus length bits, indexed
  // by the coded length value 0..255; and of a recent-match length 2..257.
  uint32_t longLength[256];
  uint32_t recentLength[kMaxRepLength + 1];

  void SetDefault();
  // freqs holds the four alphabets back to back (404 counts).
  void SetFromCounts(const uint32_t* freqs);

  uint32_t Literal(uint8_t byte) const { return main[byte]; }
  uint32_t Distance(uint32_t distance) const {
    int slot = DistanceSlot(distance);
    int bits = kDistSlots.bits[slot];
    uint32_t c = dist[slot];
    if (slot > 9) {
      uint32_t extra = distance - 1 - kDistSlots.base[slot];
      return c + static_cast<uint32_t>(bits - 4) * 16 + lowDist[extra & 15];
    }
    return c + static_cast<uint32_t>(bits) * 16;
  }
  // Long match of `length` at a distance whose price is distPrice.
  uint32_t LongMatch(uint32_t length, uint32_t distance, uint32_t distPrice) const {
    return longLength[length - 3 - LongLengthBonus(distance)] + distPrice;
  }
  uint32_t RecentMatch(int k, uint32_t length) const { return main[kRecentFirst + k] + recentLength[length]; }
  uint32_t ShortMatch(uint32_t distance) const {
    int k = ShortSlot(distance);
    return main[kShortFirst + k] + kShortDistBits[k] * 16u;
  }

 private:
  void Derive();
};

// Adds the symbols of one token to 404 counts (low-distance repeats aside).
void CountToken(const Token& t, uint32_t* freqs);

}  // namespace lz
