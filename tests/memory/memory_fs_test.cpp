// The file system in memory (vek_core_memory): the file calls behave as the
// rest of the program expects from a disk, every stored byte and entry is
// bounded, and the whole extraction runs on it, a full "disk" included.
#include "platform/memory/memory_fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../extract/vek_builder.h"
#include "extract/extractor.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/os.h"
#include "report/errors.h"
#include "report/run_status.h"
#include "report/user_interface.h"

namespace {

std::string Content(const char* name) {
  std::vector<char> buffer(1 << 20);
  int64_t n = MemoryFsRead(name, buffer.data(), buffer.size());
  return n < 0 ? "<missing>" : std::string(buffer.data(), size_t(n));
}

std::vector<std::string> Tree() {
  std::vector<std::string> all;
  MemoryFsVisit([](void* context, const MemoryFsEntry& e) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(e.path) + (e.isDir ? "/" : ""));
  }, &all);
  return all;
}

class MemoryFsTest : public testing::Test {
 protected:
  void SetUp() override { Reset(MemoryFsLimits()); }
  void Reset(MemoryFsLimits limits) {
    MemoryFsReset(limits);
    ASSERT_EQ(OsCreateDir("/work", nullptr), 0);
    ASSERT_TRUE(MemoryFsSetCurrent("work"));
  }
};

TEST_F(MemoryFsTest, FileReadWriteSeekAndSparseEnd) {
  intptr_t h = OsCreateFile("a.bin", nullptr);
  ASSERT_NE(h, kInvalidHandle);
  uint32_t done;
  ASSERT_TRUE(OsWrite(h, "hello world", 11, &done));
  EXPECT_EQ(done, 11u);
  int64_t at;
  ASSERT_TRUE(OsSeek(h, -5, SeekEnd, &at));
  EXPECT_EQ(at, 6);
  char buffer[32] = {};
  ASSERT_TRUE(OsRead(h, buffer, sizeof(buffer), &done));
  EXPECT_EQ(std::string(buffer, done), "world");
  ASSERT_TRUE(OsRead(h, buffer, sizeof(buffer), &done));
  EXPECT_EQ(done, 0u);  // the end
  EXPECT_FALSE(OsSeek(h, -1, SeekStart, &at));

  // Presizing far beyond the bound costs nothing; the gap reads as zeros.
  uint64_t before = MemoryFsBytesUsed();
  ASSERT_TRUE(OsSeek(h, int64_t(1) << 40, SeekStart, &at));
  ASSERT_TRUE(OsTruncate(h));
  EXPECT_EQ(MemoryFsBytesUsed(), before);
  ASSERT_TRUE(OsSeek(h, 3, SeekStart, &at));
  ASSERT_TRUE(OsRead(h, buffer, 16, &done));
  EXPECT_EQ(done, 16u);
  EXPECT_EQ(std::string(buffer, 16), std::string("lo world") + std::string(8, '\0'));
  // Cut back: the bytes go back to the bound.
  ASSERT_TRUE(OsSeek(h, 2, SeekStart, &at));
  ASSERT_TRUE(OsTruncate(h));
  EXPECT_LT(MemoryFsBytesUsed(), before);
  ASSERT_TRUE(OsClose(h));
  EXPECT_FALSE(OsClose(h));
  EXPECT_EQ(Content("/work/a.bin"), "he");
  EXPECT_EQ(MemoryFsOpenHandles(), 0);

  // Read-only: no writing handle, no deletion, no replacing.
  ASSERT_TRUE(OsSetAttributes("A.BIN", nullptr, kAttrReadOnly));
  EXPECT_EQ(OsOpenFile("a.bin", nullptr, true, false), kInvalidHandle);
  EXPECT_EQ(OsCreateFile("a.bin", nullptr), kInvalidHandle);
  EXPECT_FALSE(OsDeleteFile("a.bin", nullptr));
  h = OsOpenFile("a.bin", nullptr, false, false);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_FALSE(OsWrite(h, "x", 1, &done));
  OsClose(h);
  ASSERT_TRUE(OsSetAttributes("a.bin", nullptr, 0));
  EXPECT_TRUE(OsDeleteFile("a.bin", nullptr));
  EXPECT_EQ(Content("/work/a.bin"), "<missing>");
}

TEST_F(MemoryFsTest, NamesFoldersAndListings) {
  // Case-blind, both separators, "." and ".." inside the tree.
  EXPECT_EQ(OsCreateDir("Sub", nullptr), 0);
  EXPECT_EQ(OsCreateDir("sub", nullptr), 1);
  EXPECT_EQ(OsCreateDir("missing\\deeper", nullptr), 2);
  const char16_t wide[] = u"sub/Wide\u00e9";
  EXPECT_EQ(OsCreateDir(nullptr, reinterpret_cast<const wchar16*>(wide)), 0);
  for (const char* name : {"SUB\\one.txt", "sub/./two.txt", "sub\\..\\Sub\\three.log"}) {
    intptr_t h = OsCreateFile(name, nullptr);
    ASSERT_NE(h, kInvalidHandle) << name;
    OsClose(h);
  }
  EXPECT_EQ(OsCreateFile("sub\\one.txt\\inside", nullptr), kInvalidHandle);
  EXPECT_TRUE(IsDirAttr(GetAttributes("/WORK/SUB", nullptr)));
  EXPECT_EQ(GetAttributes("sub\\nothing", nullptr), kInvalidAttributes);

  FileFinder finder;
  finder.SetPattern("sub\\*.txt");
  std::vector<std::string> found;
  FoundEntry entry;
  while (finder.NextMatch(&entry)) found.push_back(entry.name);
  EXPECT_EQ(found, (std::vector<std::string>{"sub\\one.txt", "sub\\two.txt"}));

  // Renaming never replaces, and moves a folder with its content.
  EXPECT_FALSE(OsRenameFile("sub\\one.txt", "sub\\TWO.txt"));
  EXPECT_TRUE(OsRenameFile("sub", "moved"));
  EXPECT_EQ(Tree(), (std::vector<std::string>{"work/", "work/moved/", "work/moved/one.txt", "work/moved/three.log",
                                              "work/moved/two.txt", "work/moved/Wide\u00e9/"}));

  // Above the root: refused and remembered; the root's parent is no folder.
  EXPECT_FALSE(MemoryFsNameEscaped());
  EXPECT_EQ(OsCreateFile("..\\..\\escape", nullptr), kInvalidHandle);
  EXPECT_TRUE(MemoryFsNameEscaped());
  EXPECT_NE(OsCreateFile("..\\beside", nullptr), kInvalidHandle);  // /beside: inside the root
  EXPECT_EQ(Content("/beside"), "");
}

TEST_F(MemoryFsTest, BoundsAreAFullDisk) {
  MemoryFsLimits limits;
  limits.bytes = 4096;
  limits.entries = 8;
  Reset(limits);
  intptr_t h = OsCreateFile("big", nullptr);
  ASSERT_NE(h, kInvalidHandle);
  std::vector<uint8_t> block(8192, 'x');
  uint32_t done = 12345;
  errno = 0;
  EXPECT_FALSE(OsWrite(h, block.data(), uint32_t(block.size()), &done));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_GT(done, 0u);
  EXPECT_LT(done, 4096u);
  EXPECT_LE(MemoryFsBytesUsed(), limits.bytes);
  // A write far beyond the end does not fit either, however little it is.
  int64_t at;
  OsSeek(h, int64_t(1) << 32, SeekStart, &at);
  EXPECT_FALSE(OsWrite(h, "x", 1, &done));
  EXPECT_EQ(done, 0u);
  OsClose(h);
  // Deleting gives the room back.
  EXPECT_TRUE(OsDeleteFile("big", nullptr));
  EXPECT_LT(MemoryFsBytesUsed(), 1024u);

  // Entries are bounded too (the root and "work" are two of them).
  int made = 0;
  for (int i = 0; i < 20; i++) made += OsCreateDir(("d" + std::to_string(i)).c_str(), nullptr) == 0;
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 10);
}

// The whole extraction on the file system in memory, as the engine fuzz
// target runs it. A fatal end shows what is left after it closed (and
// deleted) the open files, then ends the process.
struct TreeAtFatalEnd : UserInterface {
  void ShowFatalAndWait() override {
    std::string shown;
    for (const std::string& name : Tree()) shown += name + ",";
    fprintf(stderr, "left: %s\n", shown.c_str());
  }
};

int ExtractInMemory(const vektest::Builder& archive, MemoryFsLimits limits) {
  MemoryFsReset(limits);
  EXPECT_TRUE(MemoryFsPut("/setup.vek", archive.Bytes().data(), archive.Bytes().size()));
  EXPECT_EQ(CreateDir("/out", nullptr, 0), 0);
  EXPECT_TRUE(MemoryFsSetCurrent("/out"));
  TreeAtFatalEnd ui;
  RunStatus status;
  SetUserInterface(&ui);
  SetRunStatus(&status);
  errorState.exitCode = Success;
  ExtractionCommand command;
  command.includeMasks.AddString("*");
  command.archiveNames.AddString("/setup.vek");
  {
    Extractor extractor;
    extractor.RunExtraction(&command);
  }
  SetUserInterface(nullptr);
  EXPECT_EQ(MemoryFsOpenHandles(), 0);
  return errorState.exitCode;
}

TEST(MemoryFsEngine, ExtractsAndEndsAFullDiskWithAWriteError) {
  vektest::Entry small, large;
  small.name = "docs\\readme.txt";
  small.data = "read me";
  large.name = "large.bin";
  large.data = std::string(300000, 'L');
  vektest::Builder archive;
  archive.Folder("docs").File(small).File(large).End();

  EXPECT_EQ(ExtractInMemory(archive, MemoryFsLimits()), Success);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/docs/", "out/docs/readme.txt", "out/large.bin",
                                             "setup.vek"}));
  EXPECT_EQ(Content("/out/docs/readme.txt"), "read me");
  EXPECT_EQ(Content("/out/large.bin"), large.data);

  // Room for the archive and the small file, not for the large one: a write
  // error, and the half-written file is gone.
  MemoryFsLimits tight;
  tight.bytes = archive.Bytes().size() + 200000;
  EXPECT_EXIT(ExtractInMemory(archive, tight), testing::ExitedWithCode(WriteError),
              "left: out/,out/docs/,out/docs/readme.txt,setup.vek,\n");
}

}  // namespace
