// The message catalogue: search, decoding, keys and look-up, including
// damaged and hostile blocks (run under ASan/UBSan to catch reads beyond
// the block).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text.h"
#include "report/catalog.h"
#include "report/prompts.h"

namespace {

// Installs `text` decoded as the catalogue, in a block of exactly its size
// plus the terminator, so that a read past the end is caught.
void UseCatalog(const std::string& text) {
  char* block = static_cast<char*>(MemAlloc(text.size() + 1));
  memcpy(block, text.data(), text.size());
  block[text.size()] = 0;
  SetCatalog(block, DecodeCatalog(block, static_cast<int32_t>(text.size())));
}

std::string Tr(char kind, const char* context, const char* src) {
  char out[kMessageSize];
  Translate(kind, context, src, out);
  return out;
}

class CatalogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetCatalog(nullptr, 0);
    catalog.rightToLeft = false;
  }
};

// Keys checked against Python's zlib.crc32.
TEST_F(CatalogTest, KeysAreCrcOfKindContextAndText) {
  struct {
    char kind;
    const char* context;
    const char* text;
    const char* key;
  } cases[] = {
      {'s', nullptr, "Close", "28968711"},
      {'s', nullptr, "Extracting %s", "c2f7663d"},
      {'$', "STARTDLG", "Install", "077e53df"},
      {'$', "LTR", "LTR", "50a17ae8"},
      {'$', "STARTDLG", "", "3478d231"},
  };
  for (const auto& c : cases) {
    char key[9];
    CatalogKey(c.kind, c.context, c.text, key);
    EXPECT_STREQ(c.key, key) << c.text;
  }
}

TEST_F(CatalogTest, DecodesEscapesAndLineEnds) {
  struct {
    std::string in, out;
  } cases[] = {
      {"a\\nb", "a\nb"},
      {"a\\rb\\tc", "a\rb\tc"},
      {"q\\\"q", "q\"q"},
      {"back\\\\slash", "back\\slash"},
      {"other\\x stays", "other\\x stays"},
      {"line1\r\nline2\nline3", "line1\x0c\x0cline2\x0cline3"},
      {"trailing\\", "trailing\\"},
  };
  for (const auto& c : cases) {
    std::string buffer = c.in;
    int32_t n = DecodeCatalog(buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_EQ(c.out, buffer.substr(0, n)) << c.in;
  }
  std::string stops = std::string("ab\0cd", 5);
  EXPECT_EQ(2, DecodeCatalog(stops.data(), 5));
}

TEST_F(CatalogTest, TranslatesByKey) {
  UseCatalog("***messages*** de\r\n"
             "28968711=\"Schlie\xdf" "en\"\r\n"
             "077e53df=\"Installieren\" trailing words\n"
             "c2f7663d=\"Entpacke \\\"%s\\\"\"\n");
  EXPECT_EQ("Schlie\xdf" "en", Tr('s', nullptr, "Close"));
  EXPECT_EQ("Installieren", Tr('$', "STARTDLG", "Install"));
  EXPECT_EQ("Entpacke \"%s\"", Tr('s', nullptr, "Extracting %s"));
  // The same text of a dialog has its own key.
  EXPECT_EQ("Close", Tr('$', "STARTDLG", "Close"));
  EXPECT_EQ("Cancel", Tr('s', nullptr, "Cancel"));
  // In place.
  char inPlace[kMessageSize] = "Close";
  Translate('s', nullptr, inPlace, inPlace);
  EXPECT_STREQ("Schlie\xdf" "en", inPlace);
}

TEST_F(CatalogTest, DamagedEntries) {
  // No closing quote: the separator stays at the end of the text.
  UseCatalog("28968711=\"Zu\nnext");
  EXPECT_EQ("Zu\x0c", Tr('s', nullptr, "Close"));
  // Upper-case digits of a key never match.
  UseCatalog("077E53DF=\"X\"\n");
  EXPECT_EQ("Install", Tr('$', "STARTDLG", "Install"));
  // A key without "=\"" or cut short at the end of the block.
  UseCatalog("28968711 \"X\"\n28968711=");
  EXPECT_EQ("Close", Tr('s', nullptr, "Close"));
  UseCatalog("2896871");
  EXPECT_EQ("Close", Tr('s', nullptr, "Close"));
  // An entry that is the last byte of the block, no quote, no line end.
  UseCatalog("28968711=\"");
  EXPECT_EQ("", Tr('s', nullptr, "Close"));
}

TEST_F(CatalogTest, LongLinesAreCutAt255) {
  // 65536 bytes without a line end, the entry at its start.
  std::string text = "28968711=\"" + std::string(65536 - 10, 'y');
  UseCatalog(text);
  EXPECT_EQ(std::string(255, 'y'), Tr('s', nullptr, "Close"));
  // The same length of junk before an entry that is never reached by a line.
  UseCatalog(std::string(65536, 'z'));
  EXPECT_EQ("Close", Tr('s', nullptr, "Close"));
  // A long entry with its closing quote beyond the 255 taken characters:
  // cut at the last quote within them.
  UseCatalog("28968711=\"ab\"cd" + std::string(400, 'e') + "\"\n");
  EXPECT_EQ("ab", Tr('s', nullptr, "Close"));
}

TEST_F(CatalogTest, ScaleEntries) {
  struct {
    const char* text;
    bool star;
    int32_t h, v;
  } cases[] = {
      {"120*110", true, 120, 110}, {"100*100", true, 100, 100}, {"*", true, 0, 0},
      {"80", false, 100, 100},     {"", false, 100, 100},       {"99999999999*5", true, 999999, 5},
      {" 120*110", true, 0, 110},
  };
  for (const auto& c : cases) {
    int32_t h = -1, v = -1;
    EXPECT_EQ(c.star, ParseScale(c.text, &h, &v)) << c.text;
    EXPECT_EQ(c.h, h) << c.text;
    EXPECT_EQ(c.v, v) << c.text;
  }
  UseCatalog("3478d231=\"120*110\"\n50a17ae8=\"RTL\"\n");
  int32_t h, v;
  EXPECT_TRUE(DialogScale("STARTDLG", &h, &v));
  EXPECT_EQ(120, h);
  EXPECT_EQ(110, v);
  EXPECT_FALSE(DialogScale("RENAMEDLG", &h, &v));
  EXPECT_TRUE(CatalogAsksRightToLeft());
}

TEST_F(CatalogTest, SearchOfOneChunk) {
  std::string catalogFirst = std::string(100, 'x') + "***messages***" + std::string(20, 'x');
  int32_t at = -1;
  EXPECT_EQ(1, FindCatalogMark(reinterpret_cast<const uint8_t*>(catalogFirst.data()),
                               static_cast<int32_t>(catalogFirst.size()), &at));
  EXPECT_EQ(100, at);
  std::string archiveFirst = std::string(50, 'x') + std::string("Vek!\x1a\x07\x00", 7) + "***messages***" +
                             std::string(20, 'x');
  EXPECT_EQ(-1, FindCatalogMark(reinterpret_cast<const uint8_t*>(archiveFirst.data()),
                                static_cast<int32_t>(archiveFirst.size()), &at));
  // Too near the end of the chunk: left to the next, overlapping chunk.
  std::string nearEnd = std::string(100, 'x') + "***messages***";
  EXPECT_EQ(0, FindCatalogMark(reinterpret_cast<const uint8_t*>(nearEnd.data()),
                               static_cast<int32_t>(nearEnd.size()), &at));
  // Two asterisks are not enough.
  std::string twoStars = std::string(10, 'x') + "**messages***" + std::string(20, 'x');
  EXPECT_EQ(0, FindCatalogMark(reinterpret_cast<const uint8_t*>(twoStars.data()),
                               static_cast<int32_t>(twoStars.size()), &at));
}

class CatalogFileTest : public CatalogTest {
 protected:
  std::string path = (std::filesystem::temp_directory_path() /
                      (std::string("vek_catalog_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                       ".exe")).string();
  void Write(const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  void TearDown() override {
    std::filesystem::remove(path);
    CatalogTest::TearDown();
  }
};

TEST_F(CatalogFileTest, FoundBetweenProgramAndArchive) {
  const std::string archive = std::string("Vek!\x1a\x07\x00", 7) + "rest of the archive";
  struct {
    std::string file;
    bool found;
  } cases[] = {
      {std::string(5000, 'p') + "***messages***\n28968711=\"Zu\"\n" + archive, true},
      // Across the boundary of the first two chunks.
      {std::string(8190, 'p') + "***messages***\n28968711=\"Zu\"\n" + archive, true},
      // After the archive, or inside it.
      {std::string(5000, 'p') + archive + "***messages***\n28968711=\"Zu\"\n", false},
      // Beyond the reach of the 64 chunks.
      {std::string(64 * 8192, 'p') + "***messages***\n28968711=\"Zu\"\n" + archive, false},
      // Without any archive, at the very end of the file.
      {std::string(300, 'p') + "***messages***\n28968711=\"Zu\"", true},
  };
  for (const auto& c : cases) {
    Write(c.file);
    LoadCatalog(path.c_str());
    EXPECT_EQ(c.found, catalog.catalogText != nullptr) << c.file.size();
    EXPECT_EQ(c.found ? "Zu" : "Close", Tr('s', nullptr, "Close"));
    SetCatalog(nullptr, 0);
  }
}

TEST_F(CatalogFileTest, ReadsAtMost64KiB) {
  // The entry lies beyond the 65536 bytes read from the marker on.
  Write("***messages***\n" + std::string(70000, 'c') + "\n28968711=\"Zu\"\n");
  LoadCatalog(path.c_str());
  ASSERT_NE(nullptr, catalog.catalogText);
  EXPECT_EQ(65536, catalog.catalogLength);
  EXPECT_EQ("Close", Tr('s', nullptr, "Close"));
}

TEST(RenameCheck, AcceptsFileNamesOnly) {
  struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"new.txt", true},   {"sub\\new.txt", true}, {"C:\\x\\new.txt", true}, {"", false},
      {"a?b", false},      {"a*b", false},         {"a|b", false},           {"a<b>", false},
      {"ab:c", false},     {"folder\\", false},    {"..", false},            {"sub\\.", false},
      {"a\x01" "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ok, IsAcceptableNewName(c.name)) << c.name;
}

}  // namespace
