#include "archive/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive_builder.h"
#include "platform/paths.h"

using namespace archive_test;

namespace {

std::u16string Wide(const wchar16* w) { return std::u16string(w); }

// Decodes an encoded part that follows the narrow name and its zero byte.
std::u16string DecodeAfter(const std::string& narrow, const Bytes& encoded, int capacity = kNameSize) {
  Bytes field = B(narrow);
  field.push_back(0);
  size_t at = field.size();
  PutBytes(field, encoded);
  std::vector<wchar16> out(capacity + 1, u'#');
  DecodeEncodedName(reinterpret_cast<const char*>(field.data()), reinterpret_cast<const char*>(field.data() + at),
                    int32_t(encoded.size()), out.data(), capacity);
  return Wide(out.data());
}

TEST(EncodedName, Commands) {
  // One flag byte 00 01 10 11: a plain byte, a byte with the high byte,
  // a whole unit, and a run copied from the narrow name.
  EXPECT_EQ(DecodeAfter("abcdefgh", {0x04, 0x1B, 'x', 0x30, 0x34, 0x12, 0x01}), u"x\u0430\u1234def");
  // Count byte 0x05: seven units taken from field positions 0 to 6.
  EXPECT_EQ(DecodeAfter("abcdefgh", {0x04, 0xC0, 0x05}), u"abcdefg");
  // Count byte 0x85 with correction 0x10: seven units high byte 0x04 and
  // the shifted low byte.
  std::u16string expected;
  for (char c : std::string("abcdefg")) expected += char16_t(0x0400 + ((uint8_t(c) + 0x10) & 0xFF));
  EXPECT_EQ(DecodeAfter("abcdefgh", {0x04, 0xC0, 0x85, 0x10}), expected);
  // The correction wraps within the low byte.
  EXPECT_EQ(DecodeAfter("\xf8\xf9", {0x04, 0xC0, 0x80, 0x10}), u"\u0408\u0409");
  // A second flag byte after four commands.
  EXPECT_EQ(DecodeAfter("n", {0x00, 0x00, 'a', 'b', 'c', 'd', 0x40, 0x41}), u"abcdA");
}

TEST(EncodedName, StopsSafely) {
  // Nothing after the high byte, a flag byte without its operand, a unit
  // cut in half, a run without its correction byte.
  for (const Bytes& encoded : {Bytes{0x04}, Bytes{0x04, 0x00}, Bytes{0x04, 0x80, 0x41}, Bytes{0x04, 0xC0, 0x85}}) {
    EXPECT_EQ(DecodeAfter("ab", encoded), u"");
  }
  // Units decoded before the cut are kept.
  EXPECT_EQ(DecodeAfter("ab", {0x04, 0x00, 'x', 'y', 'z'}), u"xyz");

  // A run never reads beyond the field, here "ab", its zero and 3 bytes.
  const char field[] = {'a', 'b', 0, 0x00, char(0xC0), 0x7F};
  wchar16 out[10];
  std::fill(out, out + 10, u'#');
  DecodeEncodedName(field, field + 3, 3, out, 10);
  EXPECT_EQ(std::u16string(out, out + 8), (std::u16string{u'a', u'b', 0, 0, 0xC0, 0x7F, 0, u'#'}));

  std::fill(out, out + 10, u'#');
  DecodeEncodedName(field, field + 3, 0, out, 10);
  EXPECT_EQ(out[0], 0);
}

TEST(EncodedName, RunReachingTheBufferEnd) {
  // A name of 1100 bytes and runs of 129 units: the output stops at 1024
  // units and the last of them gives way to the terminator.
  std::string narrow(1100, 'q');
  Bytes encoded = {0x00, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0x7F};
  std::u16string w = DecodeAfter(narrow, encoded);
  EXPECT_EQ(w.size(), size_t(kNameSize - 1));
  EXPECT_EQ(w, std::u16string(kNameSize - 1, u'q'));
  // A small buffer: exactly capacity - 1 units and a terminator.
  EXPECT_EQ(DecodeAfter("abcdefgh", {0x00, 0xC0, 0x05}, 4), u"abc");
}

class NameLayoutTest : public ArchiveTest {
 protected:
  // Reads one file header whose name field and flags are given.
  void ReadEntry(ArchiveReader& reader, const Bytes& field, uint16_t flags) {
    Entry e;
    e.flags = flags;
    e.nameField = field;
    Open(reader, "layout", SimpleArchive({e.Whole()}));
    ASSERT_TRUE(reader.ProbeArchive(false));
    ASSERT_GT(reader.ReadNextBlock(), 0);
    EXPECT_FALSE(reader.brokenHeader);
  }
};

TEST_F(NameLayoutTest, NarrowOnly) {
  ArchiveReader reader;
  ReadEntry(reader, B("dir/sub/file.txt"), 0);
  EXPECT_STREQ(reader.fileEntry.name, "dir\\sub\\file.txt");
  EXPECT_EQ(Wide(reader.fileEntry.wideName), u"");
}

TEST_F(NameLayoutTest, Utf8) {
  ArchiveReader ascii;
  ReadEntry(ascii, B("docs/readme.txt"), kFileUnicodeName);
  EXPECT_STREQ(ascii.fileEntry.name, "docs\\readme.txt");
  EXPECT_EQ(Wide(ascii.fileEntry.wideName), u"docs\\readme.txt");
  EXPECT_TRUE(ascii.fileEntry.blockFlags & kFileUnicodeName);

  // "ü" is 0x81 in the OEM code page, which the reader keeps narrow names in.
  ArchiveReader accented;
  ReadEntry(accented, B("d/\xc3\xbc.txt"), kFileUnicodeName);
  EXPECT_EQ(Wide(accented.fileEntry.wideName), u"d\\\u00fc.txt");
  EXPECT_STREQ(accented.fileEntry.name, "d\\\x81.txt");
}

TEST_F(NameLayoutTest, EncodedUnicode) {
  // Narrow "ab/cd", then high byte 0x04 and the commands 3 1 1: a run of
  // three units copied from "ab/", then two Cyrillic units.
  Bytes field = B("ab/cd");
  field.push_back(0);
  PutBytes(field, Bytes{0x04, 0xD4, 0x01, 0x30, 0x31});
  ArchiveReader reader;
  ReadEntry(reader, field, kFileUnicodeName);
  EXPECT_STREQ(reader.fileEntry.name, "ab\\cd");
  EXPECT_EQ(Wide(reader.fileEntry.wideName), u"ab\\\u0430\u0431");
  EXPECT_TRUE(reader.fileEntry.blockFlags & kFileUnicodeName);

  // An encoded part that yields nothing: a narrow-only entry.
  Bytes empty = B("plain");
  empty.push_back(0);
  empty.push_back(0x04);
  ArchiveReader second;
  ReadEntry(second, empty, kFileUnicodeName);
  EXPECT_STREQ(second.fileEntry.name, "plain");
  EXPECT_EQ(Wide(second.fileEntry.wideName), u"");
  EXPECT_FALSE(second.fileEntry.blockFlags & kFileUnicodeName);
}

TEST_F(NameLayoutTest, LongNamesStayBounded) {
  // A 3000-byte name: the narrow name keeps 1023 bytes, and a UTF-8 name
  // keeps 1023 units.
  ArchiveReader narrow;
  ReadEntry(narrow, Bytes(3000, 'n'), 0);
  EXPECT_EQ(strlen(narrow.fileEntry.name), size_t(kNameSize - 1));
  ArchiveReader utf8;
  ReadEntry(utf8, Bytes(3000, 'u'), kFileUnicodeName);
  EXPECT_EQ(Wide(utf8.fileEntry.wideName).size(), size_t(kNameSize - 1));
  EXPECT_EQ(strlen(utf8.fileEntry.name), size_t(kNameSize - 1));
}

TEST(NormaliseSeparators, BothNames) {
  FileEntry e;
  strcpy(e.name, "a/b\\c/");
  const char16_t* w = u"x/y/z";
  std::copy(w, w + 6, e.wideName);
  NormaliseSeparators(e);
  EXPECT_STREQ(e.name, "a\\b\\c\\");
  EXPECT_EQ(Wide(e.wideName), u"x\\y\\z");
}

TEST(NormaliseSeparators, SecondByteOfDoubleByteCharacterIsKept) {
  LeadByteTable saved = leadBytes;
  leadBytes.multiByte = true;
  leadBytes.lead[0x81] = true;
  FileEntry e;
  strcpy(e.name, "\x81/a/b");
  NormaliseSeparators(e);
  leadBytes = saved;
  EXPECT_STREQ(e.name, "\x81/a\\b");
}

struct HostileName {
  const char* narrow;
  const char16_t* wide;  // null: no Unicode form
  const char* expectNarrow;
  const char16_t* expectWide;
};

TEST(ExtractionNames, HostileNamesStayBelowTheDestination) {
  const HostileName cases[] = {
      {"C:\\Windows\\evil.dll", nullptr, "Windows\\evil.dll", u""},
      {"\\\\srv\\share\\d\\f", nullptr, "d\\f", u""},
      {"..\\..\\f", nullptr, "f", u""},
      {"a\\..\\..\\b", nullptr, "b", u""},
      {"\\abs\\path", nullptr, "abs\\path", u""},
      {"C:..\\x", nullptr, "x", u""},
      {"..", nullptr, "", u""},
      {"ok\\name.txt", u"ok\\name.txt", "ok\\name.txt", u"ok\\name.txt"},
      // The wide name is sanitised on its own and, being valid, also gives
      // the narrow name.
      {"safe.txt", u"C:\\..\\..\\evil.txt", "evil.txt", u"evil.txt"},
      {"..\\x", u"\\\\?\\C:\\Windows\\y", "Windows\\y", u"Windows\\y"},
      // An invalid converted wide name leaves the narrow name to messages.
      {"plain.txt", u"what?.txt", "plain.txt", u"what?.txt"},
  };
  for (const HostileName& c : cases) {
    SCOPED_TRACE(c.narrow);
    FileEntry e;
    strcpy(e.name, c.narrow);
    if (c.wide != nullptr) {
      e.blockFlags |= kFileUnicodeName;
      std::u16string w(c.wide);
      std::copy(w.begin(), w.end() + 1, e.wideName);
    }
    char narrow[kNameSize];
    wchar16 wide[kNameSize];
    ExtractionNames(e, narrow, wide);
    EXPECT_STREQ(narrow, c.expectNarrow);
    EXPECT_EQ(Wide(wide), std::u16string(c.expectWide));
  }
}

TEST(ExtractionNames, NarrowNameBecomesAnsi) {
  FileEntry e;
  strcpy(e.name, "caf\x82.txt");  // é in the OEM code page
  char narrow[kNameSize];
  wchar16 wide[kNameSize];
  ExtractionNames(e, narrow, wide);
  char expected[kNameSize];
  OemToAnsi("caf\x82.txt", expected);
  EXPECT_STREQ(narrow, expected);
  EXPECT_STREQ(e.name, expected);
  EXPECT_NE(std::string(narrow), "caf\x82.txt");
}

}  // namespace
