// The stub's objects come from the process heap like every other buffer. A
// failed request ends the run with "Not enough memory" instead of throwing,
// which also keeps the run-time library's exception machinery out of the
// program.
#include <cstddef>
#include <new>

#include "report/errors.h"
#include "platform/text.h"

void* operator new(size_t size) {
  void* block = MemAlloc(size ? size : 1);
  if (block == nullptr) ReportOutOfMemory();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size ? size : 1); }
void operator delete(void* block) noexcept { MemFree(block); }
void operator delete[](void* block) noexcept { MemFree(block); }
void operator delete(void* block, size_t) noexcept { MemFree(block); }
void operator delete[](void* block, size_t) noexcept { MemFree(block); }

// A pure virtual call is a programming error; end the run rather than pull
// in the run-time library's terminate handler.
extern "C" void __cxa_pure_virtual() { FatalExit(FatalError); }
