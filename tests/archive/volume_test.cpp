/*
 * Tests how the next volume of a multi-volume archive is named and opened. StepVolumeName and
 * FindVolumeNumber are checked on name strings alone. The NextVolumeTest fixture writes real
 * volume files, finds the end block of the first, and has NextVolume switch the reader to the
 * next. SplitEntryTest copies one stored entry, split over two volumes, through a DataPipe that
 * crosses the volume boundary on its own.
 */
#include "archive/volume.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_reader.h"
#include "archive_builder.h"
#include "extract/data_pipe.h"

using namespace archive_test;

namespace {

// Works on a kNameSize buffer, like the reader does, and fails the test if stepping reports no
// room.
std::string Step(const std::string& name, bool oldNaming) {
  char buffer[kNameSize];
  snprintf(buffer, sizeof(buffer), "%s", name.c_str());
  EXPECT_TRUE(StepVolumeName(buffer, oldNaming));
  return buffer;
}

// With new naming, a carry can add a digit (9 to 10, 099 to 100), and any extension becomes
// ".vek". In "part1of3" the 1 is stepped and the 3 is left alone.
TEST(VolumeNames, NewNaming) {
  const char* cases[][2] = {
      {"setup.part1.vek", "setup.part2.vek"},
      {"setup.part9.vek", "setup.part10.vek"},
      {"setup.part099.vek", "setup.part100.vek"},
      {"setup.part1.exe", "setup.part2.vek"},
      {"C:\\dl\\setup.part19.sfx", "C:\\dl\\setup.part20.vek"},
      {"9.vek", "10.vek"},
      {"name.part1of3.vek", "name.part2of3.vek"},
      {"abc.vek", "bbc.vek"},  // no digit: the first character counts
  };
  for (auto& c : cases) EXPECT_EQ(Step(c[0], false), c[1]) << c[0];
}

// With old naming, an exe, sfx or vek extension of any case restarts at "v00", and no extension
// appends ".v00". A carry past 99 bumps the first extension character: v99 gives w00, and 999
// gives A00. The dot in "my.dir" is not taken as the extension.
TEST(VolumeNames, OldNaming) {
  const char* cases[][2] = {
      {"setup.exe", "setup.v00"}, {"setup.sfx", "setup.v00"}, {"SETUP.EXE", "SETUP.v00"},
      {"setup.vek", "setup.v00"}, {"setup.v00", "setup.v01"}, {"setup.v09", "setup.v10"},
      {"setup.v99", "setup.w00"}, {"name", "name.v00"},       {"name.", "name.v00"},
      {"a.x", "a.x00"},           {"a.999", "a.A00"},         {"my.dir\\setup", "my.dir\\setup.v00"},
  };
  for (auto& c : cases) EXPECT_EQ(Step(c[0], true), c[1]) << c[0];
  // Two steps from a name without extension.
  EXPECT_EQ(Step(Step("name", true), true), "name.v01");
}

// kNameSize - 2 bytes plus ".v00" would pass the buffer, so the call returns false and the text
// stays as it was.
TEST(VolumeNames, NoRoomLeavesTheNameAlone) {
  std::string longName(kNameSize - 2, 'n');
  char buffer[kNameSize];
  snprintf(buffer, sizeof(buffer), "%s", longName.c_str());
  EXPECT_FALSE(StepVolumeName(buffer, true));
  EXPECT_EQ(std::string(buffer), longName);
  // A number that gains a digit: fits in 1022 bytes, not in 1023.
  std::string nines = std::string(kNameSize - 8, 'n') + ".9.vek";
  snprintf(buffer, sizeof(buffer), "%s", nines.c_str());
  EXPECT_TRUE(StepVolumeName(buffer, false));
  EXPECT_EQ(strlen(buffer), size_t(kNameSize - 1));
  // Here the name is 1017 + 6 = 1023 bytes, so the extra digit would leave no room for the
  // terminator.
  nines = std::string(kNameSize - 7, 'n') + ".9.vek";
  snprintf(buffer, sizeof(buffer), "%s", nines.c_str());
  EXPECT_FALSE(StepVolumeName(buffer, false));
}

// The position is the index of the last digit of the number that gets stepped. In
// "setup.part12.vek" that is 11, the '2'. A digit in the directory counts only when the file part
// has none, as in "dir5\a.vek", which gives 3. With no digit at all the position is 0.
TEST(VolumeNames, FindVolumeNumber) {
  struct Case {
    const char* name;
    size_t position;
  } cases[] = {
      {"setup.part1.vek", 10}, {"setup.part12.vek", 11}, {"abc.vek", 0},  {"name.part1of3.vek", 9},
      {"dir5\\a.vek", 3},      {"v2\\s.part3.vek", 9},   {"", 0},         {"7", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindVolumeNumber(c.name), c.position) << c.name;
}

class NextVolumeTest : public ArchiveTest {
 protected:
  // One volume: main header, the blocks and an end block saying whether
  // another volume follows.
  Bytes Volume(const std::vector<Bytes>& blocks, bool more, uint16_t mainFlags = 0) {
    // Each volume starts with the marker and ends with an end block. The end block's
    // kEndNextVolume flag is what makes NextVolume look for a successor.
    Bytes a = kMarkerBytes;
    PutBytes(a, MainBlock(mainFlags));
    for (const Bytes& b : blocks) PutBytes(a, b);
    PutBytes(a, EndBlock(more ? kEndNextVolume : 0));
    return a;
  }
  void OpenFirst(ArchiveReader& reader, const std::string& path) {
    ASSERT_TRUE(reader.Open(path.c_str(), nullptr));
    ASSERT_TRUE(reader.ProbeArchive(true));
  }
};

// After the switch the reader has already read the first file header of part2. Its stored data
// "22" is 2 bytes, so the position sits 2 bytes before nextBlockPos.
TEST_F(NextVolumeTest, SwitchAtTheEndBlock) {
  std::string first = Write("nv.part1.vek", Volume({StoredFile("a", "1")}, true, kMainNewNaming), true);
  std::string second = Write("nv.part2.vek", Volume({StoredFile("b", "22")}, false, kMainNewNaming), true);
  ArchiveReader reader;
  OpenFirst(reader, first);
  ASSERT_GT(reader.FindBlockOfType(kEndBlock), 0);
  ASSERT_TRUE(reader.endFlags & kEndNextVolume);
  ASSERT_TRUE(NextVolume(&reader, nullptr));
  EXPECT_EQ(std::string(reader.name), second);
  EXPECT_EQ(reader.currentType, kFileBlock);
  EXPECT_STREQ(reader.fileEntry.name, "b");
  EXPECT_EQ(reader.Tell(), reader.nextBlockPos - 2);  // at the data
  std::vector<std::string> lines;
  for (auto& l : ui.lines) lines.push_back(l.second);
  std::vector<std::string> expected = Report(MsgExtractingFrom, "vek_arch_nv.part2.vek");
  if (expected.empty()) expected = {""};  // a plain log line is written even without text
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ui.volumeAsked, 0);
}

// Only part1 uses new naming. With no "part2" file present, the old-style name "ov.part1.v00" is
// tried and found before any prompt.
TEST_F(NextVolumeTest, OldStyleNameFoundWithoutAsking) {
  std::string first = Write("ov.part1.vek", Volume({StoredFile("a", "1")}, true, kMainNewNaming), true);
  std::string second = Write("ov.part1.v00", Volume({StoredFile("b", "2")}, false), true);
  ArchiveReader reader;
  OpenFirst(reader, first);
  ASSERT_GT(reader.FindBlockOfType(kEndBlock), 0);
  ASSERT_TRUE(NextVolume(&reader, nullptr));
  EXPECT_EQ(std::string(reader.name), second);
  EXPECT_EQ(ui.volumeAsked, 0);
}

// The first answer names a file that does not exist, so NextVolume asks again. The second answer
// is taken even though its name follows neither scheme.
TEST_F(NextVolumeTest, PromptedName) {
  std::string first = Write("pv.vek", Volume({StoredFile("a", "1")}, true), true);
  std::string other = Write("elsewhere.bin", Volume({StoredFile("b", "2")}, false), true);
  ui.volumeAnswers = {TempPath("still_missing"), other};
  ArchiveReader reader;
  OpenFirst(reader, first);
  ASSERT_GT(reader.FindBlockOfType(kEndBlock), 0);
  ASSERT_TRUE(NextVolume(&reader, nullptr));
  EXPECT_EQ(std::string(reader.name), other);
  EXPECT_EQ(ui.volumeAsked, 2);
  EXPECT_STREQ(reader.fileEntry.name, "b");
}

// No answers are queued, so the prompt fails. NextVolume then reports the volume as absent and
// reopens the first volume at the position it had.
TEST_F(NextVolumeTest, AbsentVolumeReopensThePrevious) {
  std::string first = Write("av.vek", Volume({StoredFile("a", "1")}, true), true);
  ArchiveReader reader;
  OpenFirst(reader, first);
  ASSERT_GT(reader.FindBlockOfType(kEndBlock), 0);
  int64_t position = reader.Tell();
  EXPECT_FALSE(NextVolume(&reader, nullptr));
  EXPECT_EQ(ui.volumeAsked, 0);  // the prompt could not be shown
  EXPECT_EQ(ui.Errors(), Report(MsgVolumeAbsent));
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(std::string(reader.name), first);
  EXPECT_EQ(reader.Tell(), position);
}

TEST_F(NextVolumeTest, ClosedReaderDoesNotSwitch) {
  std::string first = Write("cv.vek", Volume({StoredFile("a", "1")}, true), true);
  Write("cv.v00", Volume({StoredFile("b", "2")}, false), true);
  ArchiveReader reader;
  OpenFirst(reader, first);
  reader.Close();
  EXPECT_FALSE(NextVolume(&reader, nullptr));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(ui.lines.empty());
}

#ifndef _WIN32
// A next volume holding 100 bytes of 'x' is not an archive, and the process exits with FatalError.
// This death test runs only off Windows.
TEST_F(NextVolumeTest, NextFileThatIsNoArchiveEndsTheRun) {
  std::string first = Write("nav.vek", Volume({StoredFile("a", "1")}, true), true);
  Write("nav.v00", Bytes(100, 'x'), true);
  ArchiveReader reader;
  OpenFirst(reader, first);
  ASSERT_GT(reader.FindBlockOfType(kEndBlock), 0);
  EXPECT_EXIT(NextVolume(&reader, nullptr), ::testing::ExitedWithCode(FatalError), "");
}
#endif

class SplitEntryTest : public NextVolumeTest {
 protected:
  // "Hello " in the first volume, "World" in the second.
  void WriteVolumes(const std::string& base, uint32_t firstPartCrc, bool withContinuation = true) {
    // Both parts carry the full unpacked size of 11. The first part's contentCrc is set from the
    // argument, and the copy checks it against the packed bytes of that part alone.
    Entry part1;
    part1.nameField = B("big");
    part1.flags = kFileContinuesInNext;
    part1.data = B("Hello ");
    part1.unpackedSize = 11;
    part1.contentCrc = firstPartCrc;
    Entry part2;
    part2.nameField = B("big");
    part2.flags = kFileContinuedFromPrev;
    part2.data = B("World");
    part2.unpackedSize = 11;
    // The second part carries the CRC of the whole content, which is compared after the copy.
    part2.contentCrc = Crc(std::string("Hello World"));
    firstPath = Write(base + ".vek", Volume({part1.Whole()}, true), true);
    // Without the continuation, the second volume holds only its main and end blocks.
    Write(base + ".v00", Volume(withContinuation ? std::vector<Bytes>{part2.Whole()} : std::vector<Bytes>{}, false), true);
  }
  // Copies the entry through a pipe as the extraction does.
  std::string CopyEntry(ArchiveReader& reader, DataPipe& pipe) {
    OpenFirst(reader, firstPath);
    EXPECT_GT(reader.ReadNextBlock(), 0);
    // Static storage of 64 bytes is more than the 11 expected. The bytes written are 64 minus
    // memoryRemaining.
    static uint8_t out[64];
    memset(out, 0, sizeof(out));
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetStreams(&reader, nullptr);
    pipe.SetMemoryOutput(out, sizeof(out));
    pipe.packedRemaining = reader.fileEntry.packedSize;
    // packedRemaining covers only the first part. When it runs out with continuesInNext set, the
    // pipe moves on to the next volume.
    pipe.continuesInNext = (reader.fileEntry.blockFlags & kFileContinuesInNext) != 0;
    pipe.CopyStored(int64_t(reader.fileEntry.unpackedSize));
    return std::string(reinterpret_cast<char*>(out), sizeof(out) - pipe.memoryRemaining);
  }
  std::string firstPath;
};

TEST_F(SplitEntryTest, DataContinuesInTheNextVolume) {
  WriteVolumes("split", Crc(std::string("Hello ")));
  ArchiveReader reader;
  DataPipe pipe;
  EXPECT_EQ(CopyEntry(reader, pipe), "Hello World");
  // unpackedCrc is kept inverted, and the reader now holds the second part's header with the
  // whole-file CRC.
  EXPECT_EQ(~pipe.unpackedCrc, reader.fileEntry.contentCrc);
  EXPECT_TRUE(reader.fileEntry.blockFlags & kFileContinuedFromPrev);
  EXPECT_FALSE(pipe.continuesInNext);
  EXPECT_TRUE(ui.Errors().empty());
}

// A wrong part CRC yields one error message, but the copy still completes and the exit code stays
// Success.
TEST_F(SplitEntryTest, BadPackedCrcOfAPartIsOnlyReported) {
  WriteVolumes("splitcrc", 0x0BADC0DE);
  ArchiveReader reader;
  DataPipe pipe;
  EXPECT_EQ(CopyEntry(reader, pipe), "Hello World");
  EXPECT_EQ(ui.Errors(), Report(MsgPackedCrcFailed, "big"));
  EXPECT_EQ(errorState.exitCode, Success);
}

// The copy stops after "Hello ". The CRC then cannot match the whole content, and continuesInNext
// is cleared.
TEST_F(SplitEntryTest, MissingContinuationEndsTheEntry) {
  WriteVolumes("splitgone", Crc(std::string("Hello ")), false);
  ArchiveReader reader;
  DataPipe pipe;
  EXPECT_EQ(CopyEntry(reader, pipe), "Hello ");
  EXPECT_NE(~pipe.unpackedCrc, Crc(std::string("Hello World")));
  EXPECT_FALSE(pipe.continuesInNext);
}

}  // namespace
