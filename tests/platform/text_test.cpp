/*
 * Tests the text and memory helpers. It covers UTF-8 to and from UTF-16 with the rules for errors
 * and room, and round trips through the ANSI code page. It also covers wide string primitives,
 * little-endian byte packing, the GrowArray growth policy, the NameList of paired narrow and wide
 * names, and the allocator wrappers. Decode wraps Utf8ToWide, returns what was written and, on
 * request, where decoding stopped.
 */
#include "platform/name_list.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "report/errors.h"

namespace {

// units limits the output, terminator included, and stop receives the returned pointer to the
// first byte not decoded.
std::u16string Decode(const char* bytes, size_t units = kNameSize, const char** stop = nullptr) {
  char16_t out[kNameSize];
  const char* end = Utf8ToWide(bytes, out, units);
  if (stop) *stop = end;
  return out;
}

TEST(Utf8ToWide, Cases) {
  EXPECT_EQ(Decode("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
  // A bad byte stops decoding at the start of its sequence: what came before is kept, and nothing
  // after it is read.
  EXPECT_EQ(Decode("\xC3\x28"), u"");
  EXPECT_EQ(Decode("ab\x80"), u"ab");
  // Three units hold two characters and the terminator.
  EXPECT_EQ(Decode("abcde", 3), u"ab");
  EXPECT_EQ(Decode("caf\xC3\xA9 \xE2\x82\xAC"), u"caf\u00e9 \u20ac");
  EXPECT_EQ(Decode("\xF8\x88\x80\x80\x80"), u"");  // no five-byte forms
  EXPECT_EQ(Decode("a\xE2\x82"), u"a");           // cut short by the terminator
  EXPECT_EQ(Decode("\xF4\x90\x80\x80"), u"");      // above U+10FFFF
  // A pair needs two units of room besides the terminator.
  EXPECT_EQ(Decode("a\xF0\x9F\x98\x80", 3), u"a");
  EXPECT_EQ(Decode("a\xF0\x9F\x98\x80", 4), (std::u16string{u'a', 0xD83D, 0xDE00}));
  // Overlong forms decode to what their bits say.
  EXPECT_EQ(Decode("\xC0\xAF"), u"/");
  const char* text = "ok\xFFrest";
  const char* stop;
  Decode(text, kNameSize, &stop);
  // The returned pointer marks the invalid byte, so a caller can tell how far the text was good.
  EXPECT_EQ(stop, text + 2);
  char16_t one[1] = {u'x'};
  const char* abc = "abc";
  // With room for the terminator only, nothing is consumed and the result is empty.
  EXPECT_EQ(Utf8ToWide(abc, one, 1), abc);  // room for the terminator only
  EXPECT_EQ(one[0], 0);
}

TEST(WideToUtf8, RoundTripAndBounds) {
  const char* samples[] = {"plain", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80!"};
  for (const char* s : samples) {
    char16_t wide[kNameSize];
    Utf8ToWide(s, wide, kNameSize);
    char back[kNameSize];
    // Each sample has to survive the trip to UTF-16 and back byte for byte.
    WideToUtf8(wide, back, sizeof(back));
    EXPECT_STREQ(back, s);
  }
  char small[4];
  WideToUtf8(u"a\u00e9\u00e9", small, sizeof(small));  // never half a character
  // small holds three bytes and a terminator. a plus one two-byte character fits, and the second
  // character would need two more bytes, so it is dropped whole.
  EXPECT_STREQ(small, "a\xC3\xA9");
  const char16_t lone[] = {0xD800, u'x', 0};
  char out[16];
  WideToUtf8(lone, out, sizeof(out));
  // An unpaired high surrogate becomes the three-byte replacement character, and the conversion
  // goes on with what follows.
  EXPECT_STREQ(out, "\xEF\xBF\xBDx");
}

TEST(CodePage, NarrowWideRoundTrip) {
  // ASCII and Latin-1 letters exist in the ANSI code page of both builds.
  char16_t wide[kNameSize];
  char16_t original[] = u"Caf\u00e9 \u00fcber.txt";
  char narrow[kNameSize];
  ASSERT_TRUE(WideToNarrow(original, narrow, sizeof(narrow)));
  ASSERT_TRUE(NarrowToWide(narrow, wide, kNameSize));
  EXPECT_EQ(std::u16string(wide), std::u16string(original));
  // Too little room: false and an empty result, never a cut-off name.
  char tiny[3];
  EXPECT_FALSE(WideToNarrow(u"abcdef", tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "");
  char16_t tinyWide[3];
  EXPECT_FALSE(NarrowToWide("abcdef", tinyWide, 3));
  EXPECT_EQ(tinyWide[0], 0);
}

TEST(WideStrings, Primitives) {
  char16_t buffer[16];
  WideCopy(buffer, u"abc");
  EXPECT_EQ(WideLength(buffer), 3u);
  WideAppend(buffer, u"d;e");
  EXPECT_EQ(std::u16string(buffer), u"abcd;e");
  EXPECT_EQ(WideFind(buffer, u'd'), buffer + 3);
  EXPECT_EQ(WideFind(buffer, u'z'), nullptr);
  // Subtracting the start turns the found pointer into the index of the last ';'.
  EXPECT_EQ(WideFindLast(u"a;b;c", u';') - u"a;b;c", 3);
  const char16_t* s = u"name?x";
  EXPECT_EQ(WideFindAny(s, u"*?"), s + 4);
  EXPECT_EQ(WideFindAny(s, u"<>"), nullptr);
  for (char16_t& c : buffer) c = u'z';
  WideCopyN(buffer, u"abcdef", 3);
  EXPECT_EQ(buffer[3], u'z');  // no terminator at the limit
  WideCopyN(buffer, u"ab", 8);
  // A short source is terminated, and nothing after the terminator is written.
  EXPECT_EQ(buffer[2], 0);
  EXPECT_EQ(buffer[3], u'z');
}

TEST(WideStrings, LittleEndianBytes) {
  uint8_t bytes[8];
  memset(bytes, 0xEE, sizeof(bytes));
  // Each unit is written low byte first, followed by a zero unit as terminator, and the bytes
  // after it keep their old value.
  WideToBytesLE(u"\u1234A", bytes, 8);
  const uint8_t expected[] = {0x34, 0x12, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(bytes, expected, 8), 0);
  char16_t back[4] = {9, 9, 9, 9};
  // Reading stops at the zero unit, so back[3] keeps its old value.
  BytesToWideLE(bytes, back, 4);
  EXPECT_EQ(std::u16string(back), u"\u1234A");
  EXPECT_EQ(back[3], 9);
  BytesToWideLE(bytes, back, 1);  // a limit without a terminator
  EXPECT_EQ(back[0], 0x1234);
  // With a limit of 1 no terminator is written, so back[1] still holds A from the call before.
  EXPECT_EQ(back[1], u'A');
}

TEST(GrowArray, GrowthSteps) {
  GrowArray<uint32_t> a;
  a.Grow(1);
  // The first growth allocates at least 32 elements.
  EXPECT_EQ(a.capacity, 32);
  EXPECT_EQ(a.count, 1);
  GrowArray<uint8_t> b;
  b.Grow(100);
  EXPECT_EQ(b.capacity, 100);
  for (int i = 0; i < 100; i++) b[i] = uint8_t(i);
  b.Grow(1);
  // Growing a full array of 100 by one makes the capacity 157, far more than the one element asked
  // for.
  EXPECT_EQ(b.capacity, 157);
  for (int i = 0; i < 100; i++) ASSERT_EQ(b[i], i);  // old elements kept
  b.Resize(10);
  EXPECT_EQ(b.count, 10);
  EXPECT_EQ(b.capacity, 157);
  b.Reset();
  // Reset frees the storage and leaves the array empty.
  EXPECT_EQ(b.items, nullptr);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.capacity, 0);
  GrowArray<uint64_t> c;
  // 5000 pushes cross several growth steps, and every value has to survive each move.
  for (int i = 0; i < 5000; i++) c.Push(uint64_t(i) * 3);
  for (int i = 0; i < 5000; i++) ASSERT_EQ(c[i], uint64_t(i) * 3);
}

TEST(GrowArrayDeathTest, CountBeyondThirtyTwoBitsEndsWithMemoryError) {
  // EXPECT_EXIT runs the block in a child process. Grow has to end it with the MemoryError exit
  // code instead of letting the count pass the 32-bit range.
  EXPECT_EXIT(
      {
        GrowArray<uint8_t> a;
        a.count = INT32_MAX - 10;  // as if that much were in use
        a.Grow(100);
      },
      testing::ExitedWithCode(MemoryError), "");
}

TEST(NameList, MixedWideForms) {
  NameList list;
  // The returned values step by two for each string, whether or not it has a wide form.
  EXPECT_EQ(list.AddString("a"), 0u);
  EXPECT_EQ(list.AddString("b", u"B"), 2u);
  EXPECT_EQ(list.AddString("c", u""), 4u);  // an empty wide form counts as none
  EXPECT_EQ(list.StringCount(), 3);
  for (int round = 0; round < 2; round++) {
    const char* narrow;
    const char16_t* wide;
    ASSERT_TRUE(list.GetNext(&narrow, &wide));
    EXPECT_STREQ(narrow, "a");
    EXPECT_EQ(wide, nullptr);
    ASSERT_TRUE(list.GetNext(&narrow, &wide));
    EXPECT_STREQ(narrow, "b");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"B");
    ASSERT_TRUE(list.GetNext(&narrow, &wide));
    EXPECT_STREQ(narrow, "c");
    EXPECT_EQ(wide, nullptr);
    EXPECT_FALSE(list.GetNext(&narrow, &wide));
    EXPECT_EQ(narrow, nullptr);
    // Rewind restarts the walk, so the second round has to see the same three entries.
    list.Rewind();
  }
  EXPECT_STREQ(list.GetNextNarrow(), "a");
  EXPECT_STREQ(list.GetNextNarrow(), "b");
  // The wide position followed the narrow walk.
  char n[8];
  char16_t w[8] = {u'q'};
  // CopyNext carries on where GetNextNarrow stopped, and it writes an empty wide string when the
  // entry has none.
  EXPECT_TRUE(list.CopyNext(n, w, 8));
  EXPECT_STREQ(n, "c");
  EXPECT_EQ(w[0], 0);
  EXPECT_FALSE(list.CopyNext(n, w, 8));
  list.Clear();
  EXPECT_EQ(list.StringCount(), 0);
  // After Clear the list is empty, and walking it gives nullptr at once.
  EXPECT_EQ(list.GetNextNarrow(), nullptr);
}

TEST(NameList, CopyNextLimit) {
  NameList list;
  list.AddString("0123456789", u"0123456789");
  list.AddString("x");
  char n[12];
  char16_t w[12];
  memset(n, '#', sizeof(n));
  for (char16_t& c : w) c = u'#';
  // Without a narrow buffer CopyNext returns false and does not move on, since the next call still
  // gets the first entry.
  EXPECT_FALSE(list.CopyNext(nullptr, w, 4));
  ASSERT_TRUE(list.CopyNext(n, w, 4));
  EXPECT_EQ(std::string(n, 5), "0123#");  // four bytes, no terminator
  EXPECT_EQ(std::u16string(w, 5), u"0123#");
  // A null wide buffer is allowed, and only the narrow form is copied.
  ASSERT_TRUE(list.CopyNext(n, nullptr, 4));
  EXPECT_STREQ(n, "x");
}

TEST(Memory, AllocReallocFree) {
  uint8_t* p = static_cast<uint8_t*>(MemAlloc(16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; i++) p[i] = uint8_t(i);
  // MemRealloc keeps the old contents.
  p = static_cast<uint8_t*>(MemRealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; i++) EXPECT_EQ(p[i], i);
  MemFree(p);
  // Freeing nullptr is allowed.
  MemFree(nullptr);
  // Reallocating nullptr works as a fresh allocation.
  void* q = MemRealloc(nullptr, 8);
  EXPECT_NE(q, nullptr);
  MemFree(q);

  // Large blocks may come from another allocator path (huge pages): they
  // must still grow, shrink and free like any other block.
  const size_t big = (5u << 20) + 3;
  p = static_cast<uint8_t*>(MemAlloc(big));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  p[big - 1] = 2;
  p = static_cast<uint8_t*>(MemRealloc(p, big * 2));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[big - 1], 2);
  // Shrinking to 64 bytes keeps the first byte.
  p = static_cast<uint8_t*>(MemRealloc(p, 64));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 1);
  MemFree(p);
}

}  // namespace
