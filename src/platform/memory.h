#pragma once
// Heap memory and growable arrays.
#include "platform/types.h"

void* MemAlloc(size_t size);
// Memory that reads as zeros. Large blocks come straight from the system
// already zeroed, so only the pages that are used get touched.
void* MemAllocZeroed(size_t size);
void MemFree(void* block);
void* MemRealloc(void* block, size_t size);

// A heap array that grows by a quarter plus 32 elements. Running out of
// memory ends the run with "Not enough memory" (the platform's memory
// failure report).
// T must be a trivially copyable type (bytes, units, integers, pointers).
template <typename T>
struct GrowArray {
  T* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  ~GrowArray() { Reset(); }

  void Grow(int32_t n);        // count += n, reallocating when needed
  void Resize(int32_t n) {     // set count to n (grows or shrinks)
    if (n > count) Grow(n - count); else count = n;
  }
  void Reset() { MemFree(items); items = nullptr; count = capacity = 0; }
  void Push(const T& v) { Grow(1); items[count - 1] = v; }
  T& operator[](int32_t i) { return items[i]; }
  const T& operator[](int32_t i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + count; }
};

// Reallocates `items` to hold `needed` elements of `elemSize` bytes,
// reporting out of memory (also for a count beyond 32 bits). Shared by
// every GrowArray instance.
void* GrowArrayRealloc(void* items, int32_t* capacity, int64_t needed, size_t elemSize);

template <typename T>
void GrowArray<T>::Grow(int32_t n) {
  int64_t needed = int64_t(count) + n;
  if (needed > capacity) items = static_cast<T*>(GrowArrayRealloc(items, &capacity, needed, sizeof(T)));
  count = int32_t(needed);
}
