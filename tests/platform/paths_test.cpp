/*
 * Tests the path and text helpers. It covers splitting a path into its name, extension, folder and
 * root parts, and double-byte code-page handling. It also covers slash conversion and ;version
 * suffixes, validity checks and character replacement, and the sanitizing of stored names so that
 * they cannot leave the target folder. The rest covers OEM and ANSI conversions, comparisons,
 * bounded copies and Format. Tables drive most tests and print the input on failure. The
 * DoubleByteCodePage guard swaps the global leadBytes table for one test and puts the saved one
 * back when it is destroyed.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace {

// Turns a null result into the text (null), so it can be compared as a std::string and printed.
std::string Str(const char* s) { return s ? s : "(null)"; }

// Sets a double-byte lead-byte table for one test and restores the real one.
class DoubleByteCodePage {
 public:
  // Only the byte lead is marked as a lead byte and every other byte stays single, so a test knows
  // exactly which pairs form one character.
  explicit DoubleByteCodePage(unsigned char lead) {
    saved_ = leadBytes;
    memset(&leadBytes, 0, sizeof(leadBytes));
    leadBytes.lead[lead] = true;
    leadBytes.multiByte = true;
  }
  // Restoring in the destructor keeps the global table right for later tests, even when an ASSERT
  // ends this one early.
  ~DoubleByteCodePage() { leadBytes = saved_; }

 private:
  LeadByteTable saved_;
};

TEST(NameParts, NamePart) {
  struct Case {
    const char* path;
    const char* part;
  } cases[] = {
      {"C:file", "file"}, {"dir/", ""},       {"", ""},           {"a\\b\\c.txt", "c.txt"},
      {"a/b\\c", "c"},    {"C:\\x", "x"},     {"plain", "plain"}, {"\\\\srv\\share", "share"},
  };
  // NamePart returns the text after the last separator or drive colon: a path ending in a
  // separator gives an empty name, and for a UNC path without more parts the share is the name.
  for (const Case& c : cases) EXPECT_EQ(Str(NamePart(c.path)), c.part) << c.path;
  const char16_t* wide = u"C:dir\\f.txt";
  EXPECT_EQ(std::u16string(NamePartW(wide)), u"f.txt");
  EXPECT_EQ(std::u16string(NamePartW(u"C:file")), u"file");
  EXPECT_EQ(std::u16string(NamePartW(u"")), u"");
}

TEST(NameParts, ExtensionAndLastChar) {
  // A dot in a folder name is not an extension, since only the last part is searched, and nullptr
  // means there is none; a leading dot, as in .profile, still counts.
  EXPECT_EQ(ExtensionPart("dir.d\\file"), nullptr);
  EXPECT_EQ(Str(ExtensionPart("a.b.c")), ".c");
  EXPECT_EQ(Str(ExtensionPart("x\\.profile")), ".profile");
  // HasExtension ignores case and needs the whole extension to match, so exe2 is not exe.
  EXPECT_TRUE(HasExtension("setup.EXE", "exe"));
  EXPECT_FALSE(HasExtension("setup", "exe"));
  EXPECT_FALSE(HasExtension("setup.exe2", "exe"));
  const char* empty = "";
  // LastCharPos points at the first byte of the last character, or at the start of an empty
  // string.
  EXPECT_EQ(LastCharPos(empty), empty);
  const char* abc = "abc";
  EXPECT_EQ(LastCharPos(abc), abc + 2);
}

TEST(NameParts, StripNamePartAndFolderPart) {
  struct Case {
    const char* path;
    const char* stripped;
    const char* folder;
  } cases[] = {
      {"C:\\a\\b", "C:\\a", "C:\\a\\"}, {"C:\\foo", "C:\\", "C:\\"}, {"\\foo", "\\", "\\"},
      {"a\\b", "a", "a\\"},             {"C:foo", "C:", "C:"},       {"name", "", ""},
  };
  for (const Case& c : cases) {
    char buffer[kNameSize];
    strcpy(buffer, c.path);
    StripNamePart(buffer);
    EXPECT_STREQ(buffer, c.stripped) << c.path;
    FolderPart(c.path, buffer);
    EXPECT_STREQ(buffer, c.folder) << c.path;
  }
}

TEST(NameParts, RootPart) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"\\\\srv\\share\\d", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv", ""},
      {"\\\\srv\\", ""},
      {"d:\\x", "d:\\"},
      {"d:x", "d:\\"},
      {"relative\\x", ""},
      {"\\x", ""},
  };
  for (const Case& c : cases) {
    char out[kNameSize] = "garbage";
    // out starts with text, so an empty expected root proves that RootPart writes an empty string
    // and does not leave the buffer alone. A root is a UNC server and share, with a separator when
    // one follows, or a drive, which always gets a backslash; anything else has no root.
    RootPart(c.path, out);
    EXPECT_STREQ(out, c.root) << c.path;
  }
}

TEST(NameParts, DoubleByteTrailBackslashIsNoSeparator) {
  // 0x81 0x5C is one character whose trail byte has the backslash code.
  DoubleByteCodePage codePage(0x81);
  const char* path = "dir\\a\x81\\b";
  // NamePart splits only at the backslash after dir, which leaves a, the two-byte character and b
  // as one name part.
  EXPECT_EQ(Str(NamePart(path)), "a\x81\\b");
  char buffer[kNameSize];
  strcpy(buffer, "dir\\a\x81\\");
  StripNamePart(buffer);
  EXPECT_STREQ(buffer, "dir");
  strcpy(buffer, "a\x81?b?");
  // ReplaceInvalidChars steps over the trail byte, so only the second ? becomes _.
  ReplaceInvalidChars(buffer, false);
  EXPECT_STREQ(buffer, "a\x81?b_");  // the trail byte is part of a character
  // FindCharDbcs likewise never finds a character inside a double-byte pair.
  EXPECT_EQ(FindCharDbcs("\x81?", '?'), nullptr);
  EXPECT_EQ(Str(LastCharPos("ab\x81\\")), "\x81\\");
  // Without the table the same bytes are two characters.
  leadBytes.multiByte = false;
  EXPECT_EQ(Str(NamePart(path)), "b");
}

TEST(NameParts, SlashToBackslashAndSplitVersion) {
  char buffer[kNameSize];
  strcpy(buffer, "a/b/c");
  // With no output buffer the conversion is made in place and the buffer itself is returned.
  EXPECT_STREQ(SlashToBackslash(buffer, nullptr, 0), "a\\b\\c");
  char small[4];
  EXPECT_STREQ(SlashToBackslash(buffer, small, sizeof(small)), "");  // does not fit
  strcpy(buffer, "a/b");
  // a\b with its terminator needs exactly the four bytes of small; the source buffer is left as it
  // was.
  EXPECT_STREQ(SlashToBackslash(buffer, small, sizeof(small)), "a\\b");
  EXPECT_STREQ(buffer, "a/b");

  strcpy(buffer, "file.txt;12");
  char16_t wide[kNameSize];
  WideCopy(wide, u"file.txt;12");
  // SplitVersion parses the number after the last ';', and it cuts the suffix from both names only
  // when the last argument is true; 0 means there is no version.
  EXPECT_EQ(SplitVersion(buffer, wide, false), 12u);
  EXPECT_STREQ(buffer, "file.txt;12");
  EXPECT_EQ(SplitVersion(buffer, wide, true), 12u);
  EXPECT_STREQ(buffer, "file.txt");
  EXPECT_EQ(std::u16string(wide), u"file.txt");
  strcpy(buffer, "plain");
  EXPECT_EQ(SplitVersion(buffer, nullptr, true), 0u);
  // The wide digits count when the narrow name has none.
  strcpy(buffer, "x;");
  WideCopy(wide, u"x;7");
  EXPECT_EQ(SplitVersion(buffer, wide, false), 7u);
}

TEST(NameParts, SmallPredicates) {
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_TRUE(HasWildcards(nullptr, u"a?"));
  EXPECT_FALSE(HasWildcards("a*", u"plain"));  // the wide name decides when present
  EXPECT_TRUE(HasWildcards("a*", u""));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
  EXPECT_TRUE(StartsWithDrive("c:\\"));
  EXPECT_TRUE(StartsWithDrive("Z:"));
  // StartsWithDrive needs a letter followed by a colon, so a digit or a UNC prefix fails.
  EXPECT_FALSE(StartsWithDrive("1:"));
  EXPECT_FALSE(StartsWithDrive("\\\\x"));
  // IsAsciiName accepts only printable ASCII: an empty name passes, while a tab or any byte above
  // 0x7F fails.
  EXPECT_TRUE(IsAsciiName(""));
  EXPECT_TRUE(IsAsciiName("a b~"));
  EXPECT_FALSE(IsAsciiName("tab\there"));
  EXPECT_FALSE(IsAsciiName("caf\xC3\xA9"));
  EXPECT_TRUE(IsAsciiNameW(u"abc"));
  EXPECT_FALSE(IsAsciiNameW(u"\u00e9"));
}

TEST(Validity, IsValidName) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"C:x", true},   {"a:b", true},  {"ab:c", false}, {"", false},     {"a?b", false},
      {"a*", false},   {"<x>", false}, {"a|b", false},  {"a\"b", false}, {"tab\tx", false},
      {"dir\\f.txt", true},
  };
  // A colon is allowed only as the second character, after a one-letter drive. Wildcards, < > | ",
  // control characters and an empty name all make a name invalid, while backslashes between parts
  // are fine.
  for (const Case& c : cases) EXPECT_EQ(IsValidName(c.name), c.valid) << c.name;
}

TEST(Validity, ReplaceInvalidChars) {
  struct Case {
    const char* name;
    bool strict;
    const char* result;
  } cases[] = {
      {"C:a:b", true, "C:a_b"},         {"C:a:b", false, "C:a_b"},  {"a?b*c", false, "a_b_c"},
      {"<a>|\"b\"", false, "<a>|\"b\""}, {"<a>|\"b\"", true, "_a___b_"}, {"x\x01y", true, "x_y"},
      {"x\x01y", false, "x\x01y"},
  };
  for (const Case& c : cases) {
    char buffer[kNameSize];
    strcpy(buffer, c.name);
    // Both modes replace wildcards and any colon past the drive, while only strict mode also
    // replaces < > | " and control characters.
    ReplaceInvalidChars(buffer, c.strict);
    EXPECT_STREQ(buffer, c.result) << c.name << " strict=" << c.strict;
  }
}

struct SanitizeCase {
  const char* path;
  const char* safe;
};

// Expected safe names, shared by the narrow and wide tables. Drives, UNC server and share, device
// prefixes and leading separators are dropped. A .. that would climb out is removed: a\..\..\b
// becomes b, and C:\..\..\..\windows\x becomes windows\x, while a\.. is kept as it is.
const SanitizeCase kSanitizeCases[] = {
    {"C:\\x\\y", "x\\y"},
    {"\\\\srv\\share\\d\\f", "d\\f"},
    {"a\\..\\..\\b", "b"},
    {"..\\..\\f", "f"},
    {"/etc/f", "etc/f"},
    {"C:..\\x", "x"},
    {"\\\\srv", "srv"},
    {"..", ""},
    {"a\\..", "a\\.."},
    // Hostile forms: mixed separators, repeated prefixes, device paths.
    {"a/..\\../b", "b"},
    {"x\\..\\", ""},
    {"C:C:\\x", "x"},
    {"\\\\?\\C:\\secret", "secret"},
    {"\\\\.\\C:\\x", "x"},
    {"//srv/share/f", "srv/share/f"},
    {".\\.\\x", "x"},
    {".x", ".x"},
    {"...", "..."},
    {"...\\x", "x"},
    {"C:\\..\\..\\..\\windows\\x", "windows\\x"},
    {"dir\\file", "dir\\file"},
    {"", ""},
};

TEST(Sanitize, NarrowTable) {
  for (const SanitizeCase& c : kSanitizeCases) {
    // The first call gives no output buffer and only reads the result through the returned
    // pointer. The second call sanitizes in place and has to leave the safe name at the start of
    // buffer.
    EXPECT_EQ(Str(SanitizedName(c.path, nullptr)), c.safe) << c.path;
    char buffer[kNameSize];
    strcpy(buffer, c.path);
    const char* pos = SanitizedName(buffer, buffer);  // in place
    EXPECT_STREQ(buffer, c.safe) << c.path;
    EXPECT_GE(pos, buffer);
  }
}

TEST(Sanitize, WideTable) {
  for (const SanitizeCase& c : kSanitizeCases) {
    char16_t wide[kNameSize], out[kNameSize];
    Utf8ToWide(c.path, wide, kNameSize);
    // The wide version has to give exactly the narrow results once both columns are converted from
    // UTF-8.
    SanitizedNameW(wide, out);
    char16_t expected[kNameSize];
    Utf8ToWide(c.safe, expected, kNameSize);
    EXPECT_EQ(std::u16string(out), std::u16string(expected)) << c.path;
  }
}

TEST(Sanitize, NoResultClimbsOutOrIsRooted) {
  // Every combination of short hostile pieces: the result never starts at a
  // root and never holds a ".." component.
  const char* pieces[] = {"..", ".", "\\", "/", "C:", "a", "\\\\"};
  // Seven pieces in four slots give 7^4 = 2401 paths, each one ending in \f.
  const int n = sizeof(pieces) / sizeof(pieces[0]);
  for (int a = 0; a < n; a++)
    for (int b = 0; b < n; b++)
      for (int c = 0; c < n; c++)
        for (int d = 0; d < n; d++) {
          std::string path = std::string(pieces[a]) + pieces[b] + pieces[c] + pieces[d] + "\\f";
          std::string safe = SanitizedName(path.c_str(), nullptr);
          ASSERT_FALSE(!safe.empty() && IsPathSeparator(safe[0])) << path;
          // A colon in the second place would make the result name a drive.
          ASSERT_FALSE(safe.size() >= 2 && safe[1] == ':') << path;
          // Wrapping the result in separators lets one scan find a .. component at the start, in
          // the middle or at the end.
          std::string wrapped = "\\" + safe + "\\";
          for (size_t i = 0; i + 3 < wrapped.size(); i++)
            ASSERT_FALSE(IsPathSeparator(wrapped[i]) && wrapped[i + 1] == '.' && wrapped[i + 2] == '.' &&
                         IsPathSeparator(wrapped[i + 3]))
                << path << " -> " << safe;
        }
}

TEST(Sanitize, LongNameIsBounded) {
  std::string path(3000, 'x');
  char out[kNameSize];
  SanitizedName(path.c_str(), out);
  // The 3000-character input is cut to kNameSize - 1 characters plus the terminator, which fills
  // out exactly.
  EXPECT_EQ(strlen(out), size_t(kNameSize - 1));
}

TEST(Text, OemConversions) {
  // CP437 0x82 is e with acute; both backends agree on it in UTF-16.
  char ansi[kNameSize];
  OemToAnsi("caf\x82", ansi);
  char16_t wide[kNameSize];
  // The ANSI result is checked only after conversion to wide, where both backends give the same
  // text.
  ASSERT_TRUE(NarrowToWide(ansi, wide, kNameSize));
  EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
  char oem[kNameSize];
  AnsiToOem(ansi, oem);
  EXPECT_STREQ(oem, "caf\x82");
  EXPECT_STREQ(OemToAnsiTemp("plain"), "plain");
  strcpy(oem, "x\x82");
  OemToAnsi(oem, oem);  // in place
  ASSERT_TRUE(NarrowToWide(oem, wide, kNameSize));
  EXPECT_EQ(std::u16string(wide), u"x\u00e9");
  EXPECT_EQ(ToUpperOem('c'), 'C');
  EXPECT_EQ(ToUpperOem('\x82'), '\x90');  // e acute -> E acute
  EXPECT_EQ(ToUpperOem('1'), '1');
}

TEST(Text, OemToAnsiIsBounded) {
  // Every OEM byte above 0x7F takes two or three bytes in UTF-8.
  std::string oem(kNameSize - 1, '\xB0');
  char ansi[kNameSize];
  // kNameSize - 1 such bytes would need far more room in UTF-8 than ansi has, so the result has to
  // be cut to fit.
  OemToAnsi(oem.c_str(), ansi);
  EXPECT_LT(strlen(ansi), size_t(kNameSize));
}

TEST(Text, Comparisons) {
  EXPECT_EQ(CompareNoCase("Hello", "hELLO"), 0);
  // CompareNoCase returns exactly -1, 0 or 1, and a shorter prefix sorts first.
  EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
  EXPECT_EQ(CompareNoCase("abd", "ABC"), 1);
  EXPECT_EQ(CompareNoCase("ab", "abc"), -1);
  EXPECT_EQ(CompareNoCase("", ""), 0);
  EXPECT_EQ(CompareNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_EQ(CompareNoCaseN("ab", "abc", 3), -1);  // stops at the terminator
  // StrEqual only tells equal (0) from different (-1), so swapping the arguments does not change
  // the answer.
  EXPECT_EQ(StrEqual("a", "a"), 0);
  EXPECT_EQ(StrEqual("a", "b"), -1);
  EXPECT_EQ(StrEqual("b", "a"), -1);
  EXPECT_EQ(StrEqualN("abcd", "abcx", 3), 0);
  // StrEqualN stops at a terminator and ignores the bytes after it, while MemEqual compares all
  // four bytes.
  EXPECT_EQ(StrEqualN("ab\0x", "ab\0y", 4), 0);
  EXPECT_EQ(MemEqual("ab\0x", "ab\0y", 4), -1);
  EXPECT_EQ(ParseDecimal("123abc"), 123u);
  // ParseDecimal reads the leading digits and stops at the first other character; a minus sign is
  // not a digit, so -1 gives 0.
  EXPECT_EQ(ParseDecimal("-1"), 0u);
  EXPECT_EQ(ParseDecimalW(u"42;"), 42u);
}

TEST(Text, BoundedCopies) {
  char dst[8];
  memset(dst, 'z', sizeof(dst));
  StrCopyN(dst, "abcdefgh", 4);
  EXPECT_EQ(std::string(dst, 5), "abcdz");  // no terminator at the limit
  StrCopyN(dst, "ab", 8);
  EXPECT_STREQ(dst, "ab");
  EXPECT_EQ(dst[3], 'd');  // stops after the terminator
  // With size 8, StrCopyBounded copies seven characters and then a terminator.
  StrCopyBounded(dst, "0123456789", sizeof(dst));
  EXPECT_STREQ(dst, "0123456");
}

TEST(Text, FormatLimits) {
  char big[4096];
  std::string longText(3000, 'x');
  int n = Format(big, sizeof(big), "%s", longText.c_str());
  EXPECT_EQ(n, 1023);  // the system formatter's limit
  EXPECT_EQ(strlen(big), 1023u);
  char small[8];
  n = Format(small, sizeof(small), "%s-%d", "abc", 12345);
  // The return value is the length actually written, 7, after cutting to fit small with its
  // terminator, not the length the full text would need.
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(small, "abc-123");
  n = Format(big, sizeof(big), "%u %x %c %s", 42u, 255u, 'q', "s");
  EXPECT_STREQ(big, "42 ff q s");
  EXPECT_EQ(n, 9);
}

TEST(Text, FormatDirectives) {
  // The Windows formatter's directives, each as C's printf gives it, and
  // what it leaves alone: %n writes nothing, a lone % at the end vanishes.
  char out[64];
  // Formats into out and returns the result as a string, so each line compares the whole output.
  auto f = [&](const char* format, auto... args) {
    Format(out, sizeof(out), format, args...);
    return std::string(out);
  };
  int untouched = 77;
  EXPECT_EQ(f("%5d|%-5d|%05d|%d", 42, 42, 42, -42), "   42|42   |00042|-42");
  EXPECT_EQ(f("%d %i", INT_MIN, INT_MAX), "-2147483648 2147483647");
  // A precision of zero with the value 0 prints nothing, and '-' overrides zero padding, just as
  // in C.
  EXPECT_EQ(f("%.3d|%05d|%-05d|%.0d|", 7, -7, 7, 0), "007|-0007|7    ||");
  EXPECT_EQ(f("%08x %X %#x %#X %#x", 0xbeefu, 0xabcu, 255u, 255u, 0u), "0000beef ABC 0xff 0XFF 0");
  EXPECT_EQ(f("%u %lu %ld %hd", 4000000000u, 4000000000ul, -5l, 3), "4000000000 4000000000 -5 3");
  // A null string prints as (null), and the precision cuts abc to two characters.
  EXPECT_EQ(f("%.2s|%-4s|%4s|%s", "abc", "a", "a", static_cast<const char*>(nullptr)), "ab|a   |   a|(null)");
  EXPECT_EQ(f("%c%c %% 100%", 'o', 'k'), "ok % 100");
  EXPECT_EQ(f("%q %n", &untouched), "q n");
  EXPECT_EQ(untouched, 77);
  char big[4096];
  // Padding to a width of 2000 runs into the same 1023-character limit, and the kept part is
  // filled with spaces.
  EXPECT_EQ(Format(big, sizeof(big), "%2000d", 1), 1023);
  EXPECT_EQ(big[1022], ' ');
}

}  // namespace
