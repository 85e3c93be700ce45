#pragma once
// The PPM model's own heap: a text area growing upwards from the start and
// a unit area of 12-byte units above it, handed out in 38 size classes with
// free lists. When and where the heap runs out decides when the model
// restarts, so every rule here is part of the stream format.
//
// References are 32-bit offsets from `base`; 0 is "none" (the first text
// byte is never referenced: a successor points after the byte it follows).
// Text offsets always lie below unit offsets.
#include <cstring>

#include "platform/types.h"

// Units per size class, and for k + 1 units (k = 0..127) the smallest class
// that holds them.
inline constexpr uint8_t kUnitsOfClass[38] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24,  28,
                                              32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 76,  80,
                                              84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
struct UnitClassTable {
  uint8_t of[128];
};
constexpr UnitClassTable MakeClassOfUnits() {
  UnitClassTable t{};
  uint32_t c = 0;
  for (uint32_t k = 0; k < 128; k++) {
    if (kUnitsOfClass[c] < k + 1) c++;
    t.of[k] = static_cast<uint8_t>(c);
  }
  return t;
}
inline constexpr UnitClassTable kClassOfUnitsTable = MakeClassOfUnits();
inline constexpr const uint8_t* kClassOfUnits = kClassOfUnitsTable.of;

class UnitHeap {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr uint32_t kClasses = 38;
  static constexpr uint32_t kMaxUnits = 128;

  UnitHeap() = default;
  ~UnitHeap() { Release(); }
  UnitHeap(const UnitHeap&) = delete;
  UnitHeap& operator=(const UnitHeap&) = delete;

  // Keeps the allocation when it already has this size; false when the
  // memory cannot be had.
  bool Start(uint32_t heapSize);
  void Release();
  bool Exists() const { return base != nullptr; }
  // Empties the heap: no free blocks, no text, the whole unit area unused.
  void Init();

  // Each returns 0 when the heap is exhausted.
  uint32_t AllocContextUnit() {
    if (freeHigh != freeLow) return freeHigh -= kUnitSize;
    if (freeLists[0] != 0) return Pop(0);
    return AllocUnitsSlow(0);
  }
  uint32_t AllocUnits(uint32_t units) {
    uint32_t i = kClassOfUnits[units - 1];
    if (freeLists[i] != 0) return Pop(i);
    uint32_t bytes = kUnitsOfClass[i] * kUnitSize;
    if (bytes <= freeHigh - freeLow) {
      uint32_t block = freeLow;
      freeLow += bytes;
      return block;
    }
    return AllocUnitsSlow(i);
  }
  // A state array of `units` units that is to hold one unit more; returns
  // its (maybe new) place.
  uint32_t GrowStates(uint32_t block, uint32_t units);
  uint32_t ShrinkStates(uint32_t block, uint32_t fromUnits, uint32_t toUnits);
  void ReleaseUnits(uint32_t block, uint32_t units) { Push(block, kClassOfUnits[units - 1]); }


  uint8_t* base = nullptr;
  uint32_t size = 0;       // the requested size; the unit area ends here
  uint32_t heapLimit = 0;  // highest offset a unit may start at
  uint32_t textEnd = 0;
  uint32_t textLimit = 0;  // also the start of the unit area
  uint32_t freeLow = 0;
  uint32_t freeHigh = 0;
  uint32_t freeLists[kClasses] = {};
  uint8_t glueCountdown = 0;

 private:
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    memcpy(&v, base + at, 4);
    return v;
  }
  void Store32(uint32_t at, uint32_t v) { memcpy(base + at, &v, 4); }
  uint32_t Load16(uint32_t at) const {
    uint16_t v;
    memcpy(&v, base + at, 2);
    return v;
  }
  void Store16(uint32_t at, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    memcpy(base + at, &w, 2);
  }
  uint32_t Pop(uint32_t i) {
    uint32_t block = freeLists[i];
    freeLists[i] = Load32(block);
    return block;
  }
  void Push(uint32_t block, uint32_t i) {
    Store32(block, freeLists[i]);
    freeLists[i] = block;
  }
  uint32_t AllocUnitsSlow(uint32_t i);
  void SplitBlock(uint32_t block, uint32_t fromClass, uint32_t toClass);
  void MergeFreeBlocks();
};
