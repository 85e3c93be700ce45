/*
 * Stores names back to back with their terminators in one char array, and the non-empty UTF-16
 * forms back to back in another. Reading moves a cursor over both: the wide cursor advances only
 * when the next wideIndex offset equals the narrow read position, so reads follow the order of
 * adds and Rewind restarts them.
 */
#include "platform/name_list.h"

#include <cstring>

#include "platform/text.h"

void NameList::Clear() {
  text.Reset();
  wideText.Reset();
  wideIndex.Reset();
  Rewind();
  stringCount = 0;
}

uint32_t NameList::AddString(const char* narrow, const wchar16* wide) {
  uint32_t offset = uint32_t(text.count);
  int32_t length = int32_t(strlen(narrow)) + 1;
  text.Grow(length);
  memcpy(text.items + offset, narrow, size_t(length));
  // wideIndex keeps the narrow offset of each string that has a wide form, for GetNext to pair
  // them.
  if (wide != nullptr && wide[0] != 0) {
    wideIndex.Push(int32_t(offset));
    int32_t wideOffset = wideText.count;
    int32_t units = int32_t(WideLength(wide)) + 1;
    wideText.Grow(units);
    memcpy(wideText.items + wideOffset, wide, size_t(units) * sizeof(wchar16));
  }
  stringCount++;
  return offset;
}

void NameList::Rewind() {
  readPos = 0;
  wideReadPos = 0;
  wideIndexPos = 0;
}

bool NameList::GetNext(const char** narrow, const wchar16** wide) {
  if (readPos >= uint32_t(text.count)) {
    *narrow = nullptr;
    return false;
  }
  const char* s = text.items + readPos;
  *narrow = s;
  // After "a" without a wide form and "bc" with one, wideIndex holds 2, so only the read at offset
  // 2 takes a wide form.
  if (wideIndexPos < wideIndex.count && uint32_t(wideIndex[wideIndexPos]) == readPos) {
    const wchar16* w = wideText.items + wideReadPos;
    if (wide != nullptr) *wide = w;
    wideIndexPos++;
    wideReadPos += int32_t(WideLength(w)) + 1;
  } else if (wide != nullptr) {
    *wide = nullptr;
  }
  readPos += uint32_t(strlen(s)) + 1;
  return true;
}

const char* NameList::GetNextNarrow() {
  const char* narrow;
  return GetNext(&narrow) ? narrow : nullptr;
}

bool NameList::CopyNext(char* narrowDst, wchar16* wideDst, size_t maxLen) {
  if (narrowDst == nullptr) return false;
  const char* narrow;
  const wchar16* wide;
  if (!GetNext(&narrow, &wide)) return false;
  // Bounded copies that add no terminator at the limit: callers that pass
  // the room of their buffer terminate themselves.
  size_t i = 0;
  for (; i < maxLen; i++) {
    narrowDst[i] = narrow[i];
    if (narrow[i] == 0) break;
  }
  if (wideDst != nullptr) {
    static const wchar16 empty[1] = {0};
    WideCopyN(wideDst, wide != nullptr ? wide : empty, maxLen);
  }
  return true;
}
