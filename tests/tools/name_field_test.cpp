#include "vekpack/name_field.h"

#include <gtest/gtest.h>

#include <string>

using namespace vekpack;

namespace {

// The extractor's decoding of the encoded Unicode part, written out again
// here from the format description so that the encoder is checked against
// an independent reading of it.
std::u16string DecodeEncodedPart(const Bytes& field, size_t narrowLength) {
  const uint8_t* enc = field.data() + narrowLength + 1;
  size_t encLen = field.size() - narrowLength - 1;
  auto fieldAt = [&](size_t j) -> uint8_t { return j < field.size() ? field[j] : 0; };
  auto encAt = [&](size_t i) -> uint8_t { return i < encLen ? enc[i] : 0; };
  const size_t capacity = 1024;
  std::u16string out;
  uint8_t high = encAt(0);
  size_t i = 1;
  uint8_t flags = 0;
  int flagBits = 0;
  while (i < encLen && out.size() < capacity) {
    if (flagBits == 0) {
      flags = encAt(i++);
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0: out += char16_t(encAt(i++)); break;
      case 1: out += char16_t(high << 8 | encAt(i++)); break;
      case 2: out += char16_t(encAt(i) | encAt(i + 1) << 8); i += 2; break;
      case 3: {
        uint8_t count = encAt(i++);
        if (count & 0x80) {
          uint8_t k = encAt(i++);
          for (int n = (count & 0x7F) + 2; n > 0 && out.size() < capacity; n--)
            out += char16_t(high << 8 | uint8_t(fieldAt(out.size()) + k));
        } else {
          for (int n = count + 2; n > 0 && out.size() < capacity; n--)
            out += char16_t(fieldAt(out.size()));
        }
        break;
      }
    }
    flags = uint8_t(flags << 2);
    flagBits -= 2;
  }
  if (out.size() >= capacity) out.resize(capacity - 1);
  return out;
}

std::u16string U16(const std::string& utf8) {
  std::u16string w;
  EXPECT_TRUE(Utf8ToUtf16(utf8, &w)) << utf8;
  return w;
}

std::u16string Repeat(const std::u16string& s, int n) {
  std::u16string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

TEST(EncodedName, RoundTripsThroughTheDecoder) {
  const std::u16string cases[] = {
      U16("déjà vu.txt"),
      U16("Привет\\мир.txt"),
      U16("日本語のファイル名.doc"),
      U16("mix ÄÖÜ Ωμέγα 中文 \\ end"),
      U16("emoji 😀 pair.txt"),
      U16("ÿÿÿÿÿÿ"),                        // a unit equal to 0xFF in a run
      Repeat(U16("Documents\\résumé "), 40),  // runs longer than one command holds
      Repeat(U16("Ж"), 300),
      u"\u0100\u0101\u0102\u0203\u0304\u0405",  // a different high byte for nearly every unit
      U16("a"),
  };
  for (const std::u16string& name : cases) {
    NameField f;
    std::string error;
    ASSERT_TRUE(BuildNameField(name, NameLayout::Encoded, &f, &error)) << error;
    EXPECT_TRUE(f.unicode);
    std::string narrow = Utf16ToOem(name);
    ASSERT_EQ(std::string(f.bytes.begin(), f.bytes.begin() + narrow.size()), narrow);
    ASSERT_EQ(f.bytes[narrow.size()], 0);
    EXPECT_EQ(DecodeEncodedPart(f.bytes, narrow.size()), name) << Utf16ToUtf8(name);
  }
}

// Names that differ from their narrow form only here and there are mostly
// runs, which cost a byte or two for up to 129 units.
TEST(EncodedName, UsesRunsForNarrowMatches) {
  std::u16string name = Repeat(U16("Setup files\\readme résumé "), 10);
  Bytes part = EncodeUnicodePart(Utf16ToOem(name), name);
  EXPECT_LT(part.size(), name.size() / 4);
  // Units that differ from their narrow bytes by one constant form a
  // corrected run: high byte, flag byte, count and correction.
  std::u16string y = Repeat(U16("ÿ"), 20);  // CP437 0x98, U+00FF
  EXPECT_EQ(EncodeUnicodePart(Utf16ToOem(y), y).size(), 4u);
  // A name outside CP437 whose letters share one high byte costs about a
  // byte per unit (command 1), not two.
  std::u16string cyr = Repeat(U16("Привет"), 20);
  EXPECT_LT(EncodeUnicodePart(Utf16ToOem(cyr), cyr).size(), cyr.size() * 5 / 4 + 4);
}

TEST(NameField, LayoutsAndLimits) {
  NameField f;
  std::string error;
  ASSERT_TRUE(BuildNameField(u"dir\\file.txt", NameLayout::Auto, &f, &error));
  EXPECT_FALSE(f.unicode);
  EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), "dir\\file.txt");

  ASSERT_TRUE(BuildNameField(U16("café"), NameLayout::Auto, &f, &error));
  EXPECT_TRUE(f.unicode);
  EXPECT_EQ(f.bytes[4], 0);                  // encoded layout: narrow, zero, encoded part
  EXPECT_EQ(f.bytes[3], 0x82);               // é in CP437

  ASSERT_TRUE(BuildNameField(U16("café"), NameLayout::Utf8, &f, &error));
  EXPECT_TRUE(f.unicode);
  EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), "café");

  ASSERT_TRUE(BuildNameField(U16("Жx"), NameLayout::Plain, &f, &error));
  EXPECT_FALSE(f.unicode);
  EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), "_x");

  // 1023 units are the most an extractor keeps.
  EXPECT_TRUE(BuildNameField(std::u16string(1023, u'a'), NameLayout::Auto, &f, &error));
  EXPECT_FALSE(BuildNameField(std::u16string(1024, u'a'), NameLayout::Auto, &f, &error));
  EXPECT_FALSE(BuildNameField(u"", NameLayout::Auto, &f, &error));
}

TEST(NameField, Utf8Conversions) {
  std::u16string w;
  EXPECT_TRUE(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", &w));
  EXPECT_EQ(w, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(w), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const char* bad[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "ab\xE2\x82"};
  for (const char* s : bad) EXPECT_FALSE(Utf8ToUtf16(s, &w)) << s;
  EXPECT_EQ(OemByteToUnit(0x82), 0x00E9);
  EXPECT_EQ(Utf16ToOem(u"\u00E9\u2592\u00A0\u0416"), "\x82\xB1\xFF_");
}

}  // namespace
