#pragma once
// Heap memory, growable arrays, name lists, code-page conversions and the
// UTF-16 string primitives.
#include "platform/types.h"

void* MemAlloc(size_t size);
void MemFree(void* block);
void* MemRealloc(void* block, size_t size);

// A heap array that grows by a quarter plus 32 elements. Running out of
// memory ends the run with "Not enough memory" (ReportOutOfMemory).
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

// A list of narrow strings, each optionally with a UTF-16 form.
class NameList {
 public:
  NameList() { Clear(); }
  void Clear();
  uint32_t AddString(const char* narrow, const wchar16* wide = nullptr);
  void Rewind();
  bool GetNext(const char** narrow, const wchar16** wide = nullptr);
  const char* GetNextNarrow();
  bool CopyNext(char* narrowDst, wchar16* wideDst, size_t maxLen);
  int32_t StringCount() const { return stringCount; }

  GrowArray<char> text;
  uint32_t readPos = 0;
  GrowArray<wchar16> wideText;
  int32_t wideReadPos = 0;
  GrowArray<int32_t> wideIndex;
  int32_t wideIndexPos = 0;
  int32_t stringCount = 0;
};

// ANSI code page <-> UTF-16 (on POSIX the ANSI code page is UTF-8).
// Both take terminated input; the size is the room of the destination.
// A result that does not fit gives false and an empty destination.
bool NarrowToWide(const char* src, wchar16* dst, size_t dstUnits);
bool WideToNarrow(const wchar16* src, char* dst, size_t dstBytes);
void WideToBytesLE(const wchar16* src, uint8_t* dst, size_t maxUnits);
void BytesToWideLE(const uint8_t* src, wchar16* dst, size_t maxUnits);
// Decodes UTF-8 into at most dstUnits - 1 units plus a terminator; returns
// the position in src where decoding stopped.
const char* Utf8ToWide(const char* src, wchar16* dst, size_t dstUnits);
// The reverse, for the tools and the POSIX backend: at most dstBytes - 1
// bytes plus a terminator, never a partial character; unpaired surrogates
// become U+FFFD. False when the text was cut.
bool WideToUtf8(const wchar16* src, char* dst, size_t dstBytes);
// One code point as UTF-8 into out (room for 4); returns the byte count.
size_t EncodeUtf8(uint32_t c, char* out);

// UTF-16 string primitives.
size_t WideLength(const wchar16* s);
wchar16* WideCopy(wchar16* dst, const wchar16* src);
// Copies at most n units, stopping after a terminator; adds none at the limit.
wchar16* WideCopyN(wchar16* dst, const wchar16* src, size_t n);
wchar16* WideAppend(wchar16* dst, const wchar16* src);
const wchar16* WideFind(const wchar16* s, wchar16 c);
const wchar16* WideFindLast(const wchar16* s, wchar16 c);
const wchar16* WideFindAny(const wchar16* s, const wchar16* set);
uint32_t ParseDecimalW(const wchar16* s);
