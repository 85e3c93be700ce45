#pragma once
// Constants of the method 29 bit stream as the encoder needs them: symbol
// numbers, length and distance slots, and the small helpers that map a
// length or distance to its slot.
#include <cstdint>

namespace lz {

constexpr uint32_t kWindowSize = 4194304;  // 4 MiB
constexpr uint32_t kWindowMask = kWindowSize - 1;

constexpr int kMainSymbols = 299;
constexpr int kDistSymbols = 60;
constexpr int kLowDistSymbols = 17;
constexpr int kRepLenSymbols = 28;
constexpr int kBitLengthSymbols = 20;
constexpr int kTableLengths = kMainSymbols + kDistSymbols + kLowDistSymbols + kRepLenSymbols;  // 404
constexpr int kMaxCodeLength = 15;

// Offsets of the four alphabets inside the 404 code lengths.
constexpr int kDistOffset = kMainSymbols;
constexpr int kLowDistOffset = kDistOffset + kDistSymbols;
constexpr int kRepLenOffset = kLowDistOffset + kLowDistSymbols;

// Main alphabet.
constexpr int kEndOfBlock = 256;
constexpr int kFilterRecord = 257;
constexpr int kRepeatLast = 258;
constexpr int kRecentFirst = 259;  // 259..262: recentDist[0..3]
constexpr int kShortFirst = 263;   // 263..270: length 2, distance 1..256
constexpr int kLongFirst = 271;    // 271..298: length slot 0..27

constexpr int kLowDistRepeat = 16;  // low-distance symbol: reuse the last low part

constexpr uint32_t kMinRepLength = 2;
constexpr uint32_t kMaxRepLength = 257;
constexpr uint32_t kMaxLongLength = 260;  // 258 plus both distance adjustments
constexpr uint32_t kMaxShortDistance = 256;

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,   8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceSlots {
  uint32_t base[kDistSymbols];
  uint8_t bits[kDistSymbols];
};

// 4 slots of 0 extra bits, two each of 1..15, fourteen of 16, none of 17
// and twelve of 18.
constexpr DistanceSlots MakeDistanceSlots() {
  constexpr uint8_t kCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlots t{};
  uint32_t sum = 0;
  int slot = 0;
  for (int b = 0; b < 19; b++) {
    for (int i = 0; i < kCounts[b]; i++) {
      t.base[slot] = sum;
      t.bits[slot] = static_cast<uint8_t>(b);
      sum += 1u << b;
      slot++;
    }
  }
  return t;
}
inline constexpr DistanceSlots kDistSlots = MakeDistanceSlots();

// Slot of a match distance 1..4194304.
inline int DistanceSlot(uint32_t distance) {
  uint32_t x = distance - 1;
  if (x < 4) return static_cast<int>(x);
  if (x < 131072) {
    int k = 31 - __builtin_clz(x);
    return 2 * k + static_cast<int>((x >> (k - 1)) & 1);
  }
  if (x < 1048576) return 34 + static_cast<int>((x - 131072) >> 16);
  return 48 + static_cast<int>((x - 1048576) >> 18);
}

// Slot of a length value 0..255 (the length minus its alphabet's minimum).
inline int LengthSlot(uint32_t value) {
  if (value < 8) return static_cast<int>(value);
  int k = 31 - __builtin_clz(value);
  return 8 + 4 * (k - 3) + static_cast<int>((value - (1u << k)) >> (k - 2));
}

// Short matches: distance 1..256 to index 0..7.
inline int ShortSlot(uint32_t distance) {
  uint32_t x = distance - 1;
  if (x < 8) return static_cast<int>(x >> 2);
  int k = 31 - __builtin_clz(x);  // 3..7
  if (k == 7) return 6 + static_cast<int>(x >= 192);
  return k - 1;
}

// Long matches get one implicit extra length at 8192 and another at 262144.
inline uint32_t LongLengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}
inline uint32_t MinLongLength(uint32_t distance) { return 3 + LongLengthBonus(distance); }
inline uint32_t MaxLongLength(uint32_t distance) { return 258 + LongLengthBonus(distance); }

}  // namespace lz
