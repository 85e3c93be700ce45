#pragma once
// A list of names for masks and archive names.
#include "platform/memory.h"
#include "platform/types.h"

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
