#include "decode/unit_heap.h"

#include "platform/memory.h"

static_assert(kUnitsOfClass[11] == 24 && kUnitsOfClass[12] == 28 && kUnitsOfClass[37] == 128);
static_assert(kClassOfUnits[0] == 0 && kClassOfUnits[4] == 4 && kClassOfUnits[5] == 4 && kClassOfUnits[6] == 5 && kClassOfUnits[127] == 37);

bool UnitHeap::Start(uint32_t heapSize) {
  if (base != nullptr && size == heapSize) return true;
  Release();
  // A spare unit at the end: the block merge looks one unit past the last
  // block of the unit area.
  uint32_t bytes = heapSize / kUnitSize * kUnitSize + kUnitSize;
  base = static_cast<uint8_t*>(MemAlloc(bytes));
  if (base == nullptr) return false;
  memset(base + bytes - kUnitSize, 0, kUnitSize);
  size = heapSize;
  heapLimit = bytes - kUnitSize;
  return true;
}

void UnitHeap::Release() {
  MemFree(base);
  base = nullptr;
  size = 0;
}

void UnitHeap::Init() {
  memset(freeLists, 0, sizeof(freeLists));
  textEnd = 0;
  // Seven eighths of the heap, whole units, are the unit area.
  uint32_t unitBytes = 84 * (size / 8 / 12);
  textLimit = freeLow = size - unitBytes;
  freeHigh = freeLow + unitBytes;
  glueCountdown = 0;
}

uint32_t UnitHeap::AllocUnitsSlow(uint32_t i) {
  if (glueCountdown == 0) {
    glueCountdown = 255;
    MergeFreeBlocks();
    if (freeLists[i] != 0) return Pop(i);
  }
  for (uint32_t j = i + 1; j < kClasses; j++) {
    if (freeLists[j] != 0) {
      uint32_t block = Pop(j);
      SplitBlock(block, j, i);
      return block;
    }
  }
  glueCountdown--;
  // Last resort: the top of the text area.
  uint32_t bytes = kUnitsOfClass[i] * kUnitSize;
  if (bytes < textLimit - textEnd) {
    textLimit -= bytes;
    return textLimit;
  }
  return 0;
}

void UnitHeap::SplitBlock(uint32_t block, uint32_t fromClass, uint32_t toClass) {
  uint32_t rest = kUnitsOfClass[fromClass] - kUnitsOfClass[toClass];
  uint32_t at = block + kUnitsOfClass[toClass] * kUnitSize;
  uint32_t k = kClassOfUnits[rest - 1];
  if (kUnitsOfClass[k] != rest) {
    k--;
    Push(at, k);
    at += kUnitsOfClass[k] * kUnitSize;
    rest -= kUnitsOfClass[k];
  }
  Push(at, kClassOfUnits[rest - 1]);
}

uint32_t UnitHeap::GrowStates(uint32_t block, uint32_t units) {
  if (kClassOfUnits[units - 1] == kClassOfUnits[units]) return block;
  uint32_t grown = AllocUnits(units + 1);
  if (grown == 0) return 0;
  memcpy(base + grown, base + block, units * kUnitSize);
  ReleaseUnits(block, units);
  return grown;
}

uint32_t UnitHeap::ShrinkStates(uint32_t block, uint32_t fromUnits, uint32_t toUnits) {
  uint32_t from = kClassOfUnits[fromUnits - 1];
  uint32_t to = kClassOfUnits[toUnits - 1];
  if (from == to) return block;
  if (freeLists[to] != 0) {
    uint32_t moved = Pop(to);
    memcpy(base + moved, base + block, toUnits * kUnitSize);
    Push(block, from);
    return moved;
  }
  SplitBlock(block, from, to);
  return block;
}

// Joins neighbouring free blocks. Every free block is tagged (16 bits 0xFFFF,
// 16 bits its size in units) and chained into one doubly linked list (next
// in the second word, previous in the third); no block in use starts with
// 0xFFFF, since no symbol frequency reaches 255.
void UnitHeap::MergeFreeBlocks() {
  constexpr uint32_t kFree = 0xFFFF;
  // The untouched gap must not look free.
  if (freeLow != freeHigh) base[freeLow] = 0;

  uint32_t head = 0;
  for (uint32_t i = 0; i < kClasses; i++) {
    uint32_t block = freeLists[i];
    freeLists[i] = 0;
    while (block != 0) {
      uint32_t next = Load32(block);
      Store16(block, kFree);
      Store16(block + 2, kUnitsOfClass[i]);
      Store32(block + 4, head);
      Store32(block + 8, 0);
      if (head != 0) Store32(head + 8, block);
      head = block;
      block = next;
    }
  }

  for (uint32_t block = head; block != 0; block = Load32(block + 4)) {
    uint32_t units = Load16(block + 2);
    for (;;) {
      uint32_t after = block + units * kUnitSize;
      // The end of the unit area is not a block.
      if (after >= size) break;
      if (Load16(after) != kFree) break;
      uint32_t sum = units + Load16(after + 2);
      if (sum >= 0x10000) break;
      uint32_t next = Load32(after + 4);
      uint32_t prev = Load32(after + 8);
      if (prev != 0) {
        Store32(prev + 4, next);
      } else {
        head = next;
      }
      if (next != 0) Store32(next + 8, prev);
      units = sum;
      Store16(block + 2, units);
    }
  }

  for (uint32_t block = head; block != 0;) {
    uint32_t next = Load32(block + 4);
    uint32_t units = Load16(block + 2);
    for (; units > kMaxUnits; units -= kMaxUnits, block += kMaxUnits * kUnitSize) Push(block, kClasses - 1);
    uint32_t i = kClassOfUnits[units - 1];
    if (kUnitsOfClass[i] != units) {
      i--;
      uint32_t first = kUnitsOfClass[i];
      Push(block + first * kUnitSize, units - first - 1);
      Push(block, i);
    } else {
      Push(block, i);
    }
    block = next;
  }
}
