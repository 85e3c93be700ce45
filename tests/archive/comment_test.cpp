#include "archive/comment.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_reader.h"
#include "archive_builder.h"

using namespace archive_test;

namespace {

class CommentTest : public ArchiveTest {
 protected:
  // Opens an archive whose first blocks are the given ones and loads its
  // comment; the reader's position must be the same afterwards.
  bool Load(const std::vector<Bytes>& blocks, std::string* text, uint16_t mainFlags = 0) {
    ArchiveReader reader;
    std::string path = Write("comment", SimpleArchive(blocks, mainFlags));
    EXPECT_TRUE(reader.OpenArchive(path.c_str(), nullptr));
    int64_t before = reader.Tell();
    GrowArray<uint8_t> bytes;
    bool result = LoadArchiveComment(reader, bytes);
    EXPECT_EQ(reader.Tell(), before);
    text->assign(reinterpret_cast<const char*>(bytes.items), size_t(bytes.count));
    return result;
  }
};

TEST_F(CommentTest, NarrowComment) {
  std::string text;
  EXPECT_TRUE(Load({SubBlock("CMT", B("Title=Setup\r\nSilent=1")).Whole(), StoredFile("f", "x")}, &text));
  EXPECT_EQ(text, "Title=Setup\r\nSilent=1");
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

TEST_F(CommentTest, Utf16Comment) {
  struct Case {
    Bytes data;
    std::string expected;
  } cases[] = {
      {{'A', 0, 'B', 0}, "AB"},
      {{'A', 0, 'B', 0, 'C'}, "AB"},           // odd byte count: the last byte is ignored
      {{'A', 0, 0, 0, 'B', 0}, "A"},            // a zero unit ends the text
      {{0xE9, 0x00}, "\xC3\xA9"},               // é, ANSI being UTF-8 here
      {{'x'}, ""},                              // no whole unit
  };
  for (const Case& c : cases) {
    if (c.expected == "\xC3\xA9" && NtMajorVersion() != 0) continue;  // another ANSI code page
    std::string text;
    bool result = Load({SubBlock("CMT", c.data, 0x01).Whole()}, &text);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(result, !c.expected.empty());
  }
}

TEST_F(CommentTest, NoComment) {
  std::string text;
  // No sub-block, an empty one, and a comment block embedded in the main
  // header (never taken).
  EXPECT_FALSE(Load({StoredFile("f", "x")}, &text));
  EXPECT_FALSE(Load({SubBlock("CMT", {}).Whole()}, &text));
  EXPECT_EQ(text, "");
  Bytes withOld = kMarkerBytes;
  Bytes body;
  Put16(body, 0);
  Put32(body, 0);
  Bytes old = Block(kOldComment, 0, Bytes(6, 0));
  PutBytes(body, old);
  Bytes main = Block(kMainBlock, kMainOldComment, body);
  Seal(main, 13);  // only the main header's own 13 bytes are checked
  PutBytes(withOld, main);
  PutBytes(withOld, EndBlock());
  ArchiveReader reader;
  std::string path = Write("oldcomment", withOld);
  ASSERT_TRUE(reader.OpenArchive(path.c_str(), nullptr));
  EXPECT_TRUE(reader.hasComment);
  GrowArray<uint8_t> bytes;
  EXPECT_FALSE(LoadArchiveComment(reader, bytes));
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

TEST_F(CommentTest, WrongDataCrcIsSilent) {
  Entry cmt = SubBlock("CMT", B("text"));
  cmt.contentCrc = 0x12345678;
  std::string text;
  EXPECT_FALSE(Load({cmt.Whole()}, &text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, CrcError);
}

TEST_F(CommentTest, SizeMismatches) {
  // Output beyond the declared size is dropped and fails the CRC check.
  Entry longer = SubBlock("CMT", B("a longer text"));
  longer.unpackedSize = 4;
  std::string text;
  EXPECT_FALSE(Load({longer.Whole()}, &text));
  EXPECT_EQ(errorState.exitCode, CrcError);

  // Less than declared: only what was produced is the comment.
  errorState.exitCode = Success;
  Entry shorter = SubBlock("CMT", B("hi"));
  shorter.unpackedSize = 100;
  EXPECT_TRUE(Load({shorter.Whole()}, &text));
  EXPECT_EQ(text, "hi");
  EXPECT_EQ(errorState.exitCode, Success);

  // A declared size far beyond the data (up to the 32 bits kept) allocates
  // nothing for it and does not end the run.
  for (uint32_t high : {0u, 1u}) {
    for (uint32_t declared : {0x7FFFFFF0u, 0xFFFFFFF0u}) {
      Entry huge = SubBlock("CMT", B("small"));
      huge.unpackedSize = declared;
      if (high != 0) {
        huge.flags |= kFileLargeSizes;
        huge.unpackedHigh = high;
      }
      EXPECT_TRUE(Load({huge.Whole()}, &text)) << declared;
      EXPECT_EQ(text, "small");
    }
  }
  EXPECT_EQ(errorState.exitCode, Success);
}

TEST_F(CommentTest, EncryptedCommentWithoutPasswordIsNotRead) {
  Entry cmt = SubBlock("CMT", B("secret script"));
  cmt.flags = kFileEncrypted;
  std::string text;
  EXPECT_FALSE(Load({cmt.Whole()}, &text));
  EXPECT_EQ(ui.passwordAsked, 0);
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

class SubBlockTest : public ArchiveTest {
 protected:
  // Reads the sub-block that follows a first file.
  void ReadSub(ArchiveReader& reader, const Entry& sub) {
    Open(reader, "sub", SimpleArchive({StoredFile("f", ""), sub.Whole()}));
    ASSERT_TRUE(reader.ProbeArchive(false));
    ASSERT_GT(reader.FindBlockOfType(kSubBlock), 0);
  }
};

TEST_F(SubBlockTest, ChecksBeforeUnpacking) {
  Entry broken = SubBlock("ACL", B("acl"));
  broken.breakCrc = true;
  ArchiveReader reader;
  ReadSub(reader, broken);
  errorState.exitCode = Success;
  GrowArray<uint8_t> bytes;
  EXPECT_FALSE(UnpackSubBlock(reader, &bytes, nullptr));
  EXPECT_EQ(errorState.exitCode, CrcError);

  for (auto [code, version] : {std::pair<int, int>{0x36, 29}, {0x2F, 29}, {0x30, 37}}) {
    errorState.exitCode = Success;
    Entry odd = SubBlock("ACL", B("acl"));
    odd.methodCode = uint8_t(code);
    odd.methodVersion = uint8_t(version);
    ArchiveReader other;
    ReadSub(other, odd);
    EXPECT_FALSE(UnpackSubBlock(other, &bytes, nullptr));
    EXPECT_EQ(errorState.exitCode, Success);
  }
}

TEST_F(SubBlockTest, UnpacksIntoMemoryOrFile) {
  Entry sub = SubBlock("STM", B("stream contents"));
  ArchiveReader reader;
  ReadSub(reader, sub);
  GrowArray<uint8_t> bytes;
  ASSERT_TRUE(UnpackSubBlock(reader, &bytes, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.items), size_t(bytes.count)), "stream contents");

  ArchiveReader again;
  ReadSub(again, sub);
  std::string outPath = TempPath("sub_out");
  files.push_back(outPath);
  FileHandle out;
  ASSERT_TRUE(out.Create(outPath.c_str(), nullptr));
  ASSERT_TRUE(UnpackSubBlock(again, nullptr, &out));
  out.Seek(0, SeekStart);
  char buffer[64] = {};
  EXPECT_EQ(out.Read(buffer, sizeof(buffer)), 15);
  EXPECT_STREQ(buffer, "stream contents");
  out.Close();
}

}  // namespace
