#pragma once
// Code-page conversions and the UTF-16 string primitives.
#include "platform/memory.h"
#include "platform/types.h"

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
