/*
 * Reallocates GrowArray storage and ends the run through ReportMemoryFailure when the count
 * exceeds 32 bits, the byte size overflows, or memory runs out.
 */
#include "platform/failure_reports.h"
#include "platform/memory.h"

void* GrowArrayRealloc(void* items, int32_t* capacity, int64_t needed, size_t elemSize) {
  if (needed < 0 || needed > INT32_MAX) ReportMemoryFailure();
  // A quarter plus 32 keeps one-at-a-time additions cheap.
  int64_t grown = int64_t(*capacity) + *capacity / 4 + 32;
  // From capacity 100 the step gives 157, and a need of 200 takes 200 instead.
  if (grown < needed) grown = needed;
  if (grown > INT32_MAX) grown = INT32_MAX;
  if (uint64_t(grown) > SIZE_MAX / elemSize) ReportMemoryFailure();
  void* block = MemRealloc(items, size_t(grown) * elemSize);
  if (block == nullptr) ReportMemoryFailure();
  *capacity = int32_t(grown);
  return block;
}
