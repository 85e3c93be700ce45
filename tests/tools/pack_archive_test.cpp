/*
 * Tests for the packer that run it end to end. Each test gets a fresh temporary directory, builds
 * options with ParseCommandLine, runs RunPack, and then reads the written archive back through its
 * own block walker, which checks every header CRC along the way. Together the tests cover the
 * block order and names of a self-extracting stored archive, failing runs that must leave the old
 * archive untouched and no stray file, an archive placed inside the folder it packs, the
 * test-fixture options, and the command-line parser.
 */
#include "vekpack/pack_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crc32.h"
#include "vekpack/pack_options.h"

using namespace vekpack;
namespace fs = std::filesystem;

namespace {

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in the buffer and returns null on failure; the ASSERT ends the
    // test before dir_ is set.
    char tmpl[] = "/tmp/vekpack-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& rel) { return dir_ + "/" + rel; }
  void WriteFile(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& rel) {
    std::ifstream in(Path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Returns -1 when the arguments do not parse, so it cannot be mistaken for the codes RunPack
  // gives here: 0 for success, 1 when an input was skipped and 2 for a failed run.
  int Pack(std::vector<std::string> args) {
    PackOptions o;
    std::string error;
    if (ParseCommandLine(args, &o, &error) != ParseResult::Ok) {
      ADD_FAILURE() << error;
      return -1;
    }
    return RunPack(o, log_);
  }
  // Counts only regular files directly inside dir_, so an extra temporary file written next to the
  // archive changes the count, while new subdirectories do not.
  size_t FileCount() {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir_)) n += e.is_regular_file();
    return n;
  }

  struct Block {
    uint8_t type;
    uint16_t flags;
    std::string name;
    uint32_t crc;
    std::string data;
  };
  // A plain walk over the blocks after `start`, checking every header.
  std::vector<Block> Blocks(const std::string& archive, size_t start = 0) {
    // Block header layout: a 16-bit header CRC, then the type at +2, flags at +3, and the header
    // size at +5. Blocks of type 0x74 and 0x7A also hold the packed size at +7, the data CRC at
    // +16, the name length at +26 and the name from +32, with the packed data right after the
    // header.
    std::vector<Block> out;
    EXPECT_EQ(archive.compare(start, 7, std::string("Vek!\x1A\x07\x00", 7)), 0);
    size_t pos = start + 7;
    auto u16 = [&](size_t p) { return uint16_t(uint8_t(archive[p]) | uint8_t(archive[p + 1]) << 8); };
    auto u32 = [&](size_t p) { return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16; };
    while (pos + 7 <= archive.size()) {
      Block b{uint8_t(archive[pos + 2]), u16(pos + 3), "", 0, ""};
      uint16_t size = u16(pos + 5);
      // The header CRC is the low half of the standard CRC-32 taken from the type byte to the end
      // of the header, which is size - 2 bytes.
      uint32_t check = ~Crc32Update(0xFFFFFFFF, archive.data() + pos + 2, size - 2);
      EXPECT_EQ(u16(pos), check & 0xFFFF) << "block at " << pos;
      size_t next = pos + size;
      // Only these two types carry data after the header, so only for them does `next` skip over
      // the packed bytes.
      if (b.type == 0x74 || b.type == 0x7A) {
        uint32_t packed = u32(pos + 7);
        b.crc = u32(pos + 16);
        b.name = archive.substr(pos + 32, u16(pos + 26));
        b.data = archive.substr(next, packed);
        next += packed;
      }
      out.push_back(b);
      // Type 0x7B ends the walk, so no bytes after the end block are read as headers.
      if (b.type == 0x7B) break;
      pos = next;
    }
    return out;
  }

  std::string dir_;
  std::ostringstream log_;
};

TEST_F(PackTest, LayoutOfAStoredArchive) {
  WriteFile("src/b.txt", "bee");
  WriteFile("src/a/z.txt", "zed");
  fs::create_directories(Path("src/a/empty"));
  WriteFile("stub.exe", std::string(4096, 'S'));
  ASSERT_EQ(Pack({"-m0", "--comment", "Title=x", "--sfx", Path("stub.exe"), Path("out.exe"), Path("src")}), 0)
      << log_.str();
  std::string archive = ReadFile("out.exe");
  ASSERT_EQ(archive.substr(0, 4096), std::string(4096, 'S'));
  // The stub fills the first 4096 bytes and the marker must come directly after it.
  std::vector<Block> blocks = Blocks(archive, 4096);
  struct Want {
    uint8_t type;
    const char* name;
  } want[] = {{0x73, ""}, {0x7A, "CMT"}, {0x74, "src"}, {0x74, "src\\a"}, {0x74, "src\\a\\empty"},
              {0x74, "src\\a\\z.txt"}, {0x74, "src\\b.txt"}, {0x7B, ""}};
  ASSERT_EQ(blocks.size(), std::size(want));
  for (size_t i = 0; i < blocks.size(); i++) {
    EXPECT_EQ(blocks[i].type, want[i].type) << i;
    EXPECT_EQ(blocks[i].name, want[i].name) << i;
  }
  EXPECT_EQ(blocks[1].data, "Title=x");
  EXPECT_EQ(blocks[2].flags & 0xE0, 0xE0);
  EXPECT_EQ(blocks[6].data, "bee");
  EXPECT_EQ(blocks[6].crc, 0x9140CC69u);  // zlib.crc32(b"bee")
  // The self-extracting output must be executable by its owner.
  EXPECT_TRUE(fs::status(Path("out.exe")).permissions() != fs::perms::none &&
              (fs::status(Path("out.exe")).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

// A run that fails leaves the older archive as it was and no temporary file.
TEST_F(PackTest, FailuresWriteNothing) {
  WriteFile("out.vek", "old");
  WriteFile("marked.exe", std::string("MZ....Vek!\x1A\x07\x00...", 16));
  WriteFile("huge.exe", std::string(kMaxStubSize + 1, 'S'));
  WriteFile("f.txt", "x");
  // Each run fails for its own reason: a missing input, a stub that already contains the marker, a
  // stub over kMaxStubSize, a damage target that is not packed, and a comment file that is
  // missing.
  std::vector<std::vector<std::string>> runs = {
      {Path("out.vek"), Path("missing.txt")},
      {"--sfx", Path("marked.exe"), Path("out.vek"), Path("f.txt")},
      {"--sfx", Path("huge.exe"), Path("out.vek"), Path("f.txt")},
      {"--corrupt-data-crc", "nosuch.txt", Path("out.vek"), Path("f.txt")},
      {"-c", Path("no-comment.txt"), Path("out.vek"), Path("f.txt")},
  };
  for (auto& args : runs) {
    size_t files = FileCount();
    EXPECT_EQ(Pack(args), 2) << args[0];
    EXPECT_EQ(ReadFile("out.vek"), "old");
    EXPECT_EQ(FileCount(), files) << "temporary file left behind";
  }
}

// The archive may be written into the folder it packs; it never packs itself.
TEST_F(PackTest, ArchiveInsideItsSourceIsLeftOut) {
  WriteFile("src/f.txt", "x");
  WriteFile("src/out.vek", "previous archive");
  // With "src/." the names are relative to src, and out.vek is left out, so only main header,
  // f.txt and end block remain.
  ASSERT_EQ(Pack({"-m0", Path("src/out.vek"), Path("src/.")}), 0) << log_.str();
  std::vector<Block> blocks = Blocks(ReadFile("src/out.vek"));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1].name, "f.txt");
}

TEST_F(PackTest, FixtureOptions) {
  WriteFile("a.txt", "aaa");
  WriteFile("b.txt", "bbb");
  // The raw-name entry stores a.txt under the name exactly as written, so the archive holds main,
  // a.txt, b.txt, the raw entry and the end block.
  ASSERT_EQ(Pack({"-m0", "-s", "--corrupt-data-crc", "b.txt", "--raw-name", "..\\evil.txt=" + Path("a.txt"),
                  Path("out.vek"), Path("a.txt"), Path("b.txt")}),
            0);
  std::string full = ReadFile("out.vek");
  std::vector<Block> blocks = Blocks(full);
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].flags, 0x0008);                  // solid archive
  // Flag 0x0010 marks a file that continues the solid stream, so the first file must not carry it.
  EXPECT_EQ(blocks[1].flags & 0x0010, 0);              // the first file starts the stream
  EXPECT_EQ(blocks[2].flags & 0x0010, 0x0010);
  EXPECT_EQ(blocks[2].crc, 0x4065CF0Du ^ 1);           // zlib.crc32(b"bbb"), damaged
  EXPECT_EQ(blocks[3].name, "..\\evil.txt");
  EXPECT_EQ(blocks[3].data, "aaa");

  ASSERT_EQ(Pack({"-m0", "--truncate", "20", Path("cut.vek"), Path("a.txt")}), 0);
  EXPECT_EQ(ReadFile("cut.vek").size(), 20u);

  // Two inputs stored under one name: the second is skipped and reported.
  WriteFile("other/a.txt", "other");
  // The duplicate name gives exit code 1, and only one a.txt block sits between the main header
  // and the end block.
  EXPECT_EQ(Pack({"-m0", Path("dup.vek"), Path("a.txt"), Path("other/a.txt")}), 1);
  EXPECT_EQ(Blocks(ReadFile("dup.vek")).size(), 3u);

  // A UTF-16 comment loses the byte order mark of its UTF-8 source.
  WriteFile("comment.txt", "\xEF\xBB\xBFPath=x");
  // With no input paths the archive holds only the main header, the comment and the end block.
  ASSERT_EQ(Pack({"-m0", "-c", Path("comment.txt"), "--comment-utf16", Path("c.vek")}), 0);
  std::vector<Block> withComment = Blocks(ReadFile("c.vek"));
  ASSERT_EQ(withComment.size(), 3u);
  EXPECT_EQ(withComment[1].data, std::string("P\0a\0t\0h\0=\0x\0", 12));
}

// "--raw-name a=b=c" splits at the last '=', and "--" ends option parsing, so "-q" becomes a path.
TEST(PackOptions, CommandLine) {
  PackOptions o;
  std::string error;
  ASSERT_EQ(ParseCommandLine({"-m5", "-s", "--names=utf8", "--raw-name", "a=b=c", "x.vek", "p", "--", "-q"},
                             &o, &error),
            ParseResult::Ok);
  EXPECT_EQ(o.level, 5);
  EXPECT_TRUE(o.solid);
  EXPECT_EQ(o.names, NameLayout::Utf8);
  EXPECT_EQ(o.rawEntries[0].name, "a=b");
  EXPECT_EQ(o.rawEntries[0].source, "c");
  EXPECT_EQ(o.archive, "x.vek");
  EXPECT_EQ(o.paths, (std::vector<std::string>{"p", "-q"}));

  // Rejected: no arguments, level 6 (5 is accepted), an unknown name layout, a negative truncate
  // length, a method version of 256, both -c and --comment together, and --sfx with nothing after
  // it.
  const std::vector<std::vector<std::string>> bad = {
      {},  {"-m6", "x.vek"}, {"--names=wide", "x.vek"}, {"--truncate", "-1", "x.vek"},
      {"--method-version", "256", "x.vek"}, {"-c", "f", "--comment", "t", "x.vek"}, {"--sfx"},
  };
  for (auto& args : bad) {
    PackOptions p;
    EXPECT_EQ(ParseCommandLine(args, &p, &error), ParseResult::Error) << (args.empty() ? "" : args[0]);
  }
  EXPECT_EQ(ParseCommandLine({"--help"}, &o, &error), ParseResult::Help);
}

}  // namespace
