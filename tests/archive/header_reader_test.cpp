/*
 * Tests of the archive reader's header walk, run against archives that the shared builder lays out
 * byte by byte and writes to temp files. Each test goes through the same sequence: Open (or
 * OpenArchive) on the file, then ProbeArchive, then pairs of ReadNextBlock and SeekToNextBlock or
 * the Find searches. The ArchiveTest fixture resets the process-wide errorState and sfx and
 * installs a RecordingUi before each test. Each test therefore checks three things: the reader's
 * fields, the error lines the reader reported, and the resulting exit code. Encrypted-header tests
 * add the toy decryptor and a scripted password answer.
 */
#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive_builder.h"

using namespace archive_test;

namespace {

// Adds nothing to ArchiveTest; it only gives these tests their own group name.
class HeaderReaderTest : public ArchiveTest {};

// The archive is prefixed with a run of filler bytes of the given length. The cases pin where the
// probe is expected to find the marker: at offset 0 and from 7 up to 524272, but not at 1, 6 or
// 524273.
TEST_F(HeaderReaderTest, MarkerPositions) {
  Bytes archive = SimpleArchive({StoredFile("a.txt", "hello")});
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {
      {0, true}, {1, false}, {6, false}, {7, true}, {1000, true}, {524272, true}, {524273, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The filler is 'x', so the prefix itself can never contain a marker.
    Bytes file(c.offset, 'x');
    PutBytes(file, archive);
    ArchiveReader reader;
    Open(reader, "marker", file);
    EXPECT_EQ(reader.ProbeArchive(false), c.found);
    if (c.found) {
      EXPECT_EQ(reader.archiveStart, int64_t(c.offset));
      // The reader stands right after the main header.
      EXPECT_EQ(reader.Tell(), int64_t(c.offset + 7 + 13));
      EXPECT_GT(reader.ReadNextBlock(), 0);
      EXPECT_EQ(reader.currentType, kFileBlock);
      EXPECT_STREQ(reader.fileEntry.name, "a.txt");
    }
  }
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

TEST_F(HeaderReaderTest, FirstOccurrenceAndPartialMarkerIsFound) {
  // A marker cut short first, then two whole ones: the first whole one wins.
  Bytes file = B("MZ...Vek!\x1a\x07");
  file.resize(100, 'y');
  // The first whole archive starts at offset 100, where the padding ends.
  size_t first = file.size();
  PutBytes(file, SimpleArchive({StoredFile("first", "1")}));
  PutBytes(file, SimpleArchive({StoredFile("second", "2")}));
  ArchiveReader reader;
  Open(reader, "first", file);
  ASSERT_TRUE(reader.ProbeArchive(false));
  EXPECT_EQ(reader.archiveStart, int64_t(first));
}

TEST_F(HeaderReaderTest, TooShortOrNoArchive) {
  // An empty file, a file shorter than the marker, and 5000 zero bytes with no marker at all.
  for (const Bytes& content : {Bytes{}, B("Vek!"), Bytes(5000, 0)}) {
    ArchiveReader reader;
    Open(reader, "short", content);
    EXPECT_FALSE(reader.ProbeArchive(false));
  }
  // The marker alone: no main header follows.
  ArchiveReader reader;
  Open(reader, "markeronly", kMarkerBytes);
  EXPECT_FALSE(reader.ProbeArchive(false));
  EXPECT_TRUE(ui.lines.empty());
}

// OpenArchive both opens and probes, and it reports why it failed. Report returns no lines when
// there is no string table, so these comparisons still hold there.
TEST_F(HeaderReaderTest, OpenArchiveReportsUnknownFormat) {
  ArchiveReader reader;
  std::string path = Write("notarc", Bytes(100, 'z'));
  EXPECT_FALSE(reader.OpenArchive(path.c_str(), nullptr));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(ui.Errors(), Report(MsgUnknownFormat));

  ui.lines.clear();
  std::string missing = TempPath("does_not_exist");
  EXPECT_FALSE(reader.OpenArchive(missing.c_str(), nullptr));
  // A missing file is reported with its path as the argument, not as an unknown format.
  EXPECT_EQ(ui.Errors(), Report(MsgCannotOpen, missing));
}

TEST_F(HeaderReaderTest, WalkEndsQuietlyAtEndOfFile) {
  // Built without an end block, so the walk must stop at the physical end of the file without
  // reporting anything.
  Bytes file = SimpleArchive({StoredFile("a", "xyz"), StoredFile("b", "")}, 0, false);
  ArchiveReader reader;
  Open(reader, "walk", file);
  ASSERT_TRUE(reader.ProbeArchive(false));
  std::vector<std::string> names;
  while (reader.ReadNextBlock() > 0) {
    names.push_back(reader.fileEntry.name);
    // The data of "a" follows its header; SeekToNextBlock moves to nextBlockPos so that the next
    // read starts at the next header.
    reader.SeekToNextBlock();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

TEST_F(HeaderReaderTest, BlockPointingPastEndOfFile) {
  // Covers a modest overrun (1000 bytes) and 2^62. The 2^62 value only fits because
  // kFileLargeSizes splits it into a low half of 0 and a high half of 2^30.
  for (uint64_t packed : {uint64_t(1000), uint64_t(1) << 62}) {
    SCOPED_TRACE(packed);
    errorState.exitCode = Success;
    ui.lines.clear();
    Entry e;
    e.flags = kFileLargeSizes;
    e.data = B("short");
    e.packedSize = int64_t(packed & 0xFFFFFFFF);
    e.packedHigh = uint32_t(packed >> 32);
    ArchiveReader reader;
    Open(reader, "pastend", SimpleArchive({e.Whole()}, 0, false));
    ASSERT_TRUE(reader.ProbeArchive(false));
    ASSERT_GT(reader.ReadNextBlock(), 0);
    // The header itself reads fine and keeps the full 64-bit size; the problem shows only when the
    // next header is sought past the end of the file.
    EXPECT_EQ(reader.fileEntry.packedSize, packed);
    reader.SeekToNextBlock();
    EXPECT_EQ(reader.ReadNextBlock(), 0);
    EXPECT_EQ(ui.Errors(), Report(MsgUnexpectedEnd));
    EXPECT_EQ(errorState.exitCode, Warning);
  }
}

TEST_F(HeaderReaderTest, TruncatedBaseHeaderIsAnUnexpectedEnd) {
  Bytes file = SimpleArchive({StoredFile("a", "x")}, 0, false);
  // Only 3 of the 7 base-header bytes follow the first file. That is an unexpected end (Warning),
  // not a corrupt header.
  PutBytes(file, Bytes{0x12, 0x34, kFileBlock});  // 3 of 7 bytes
  ArchiveReader reader;
  Open(reader, "cut", file);
  ASSERT_TRUE(reader.ProbeArchive(false));
  ASSERT_GT(reader.ReadNextBlock(), 0);
  reader.SeekToNextBlock();
  EXPECT_EQ(reader.ReadNextBlock(), 0);
  EXPECT_EQ(ui.Errors(), Report(MsgUnexpectedEnd));
  EXPECT_EQ(errorState.exitCode, Warning);
}

TEST_F(HeaderReaderTest, ImplausibleSizesAreCorrupt) {
  // headerSize below 7, and a size so large that the next block would not
  // lie after this one.
  Bytes small = Block(0x77, 0);
  // Byte 5 is the low byte of the size field, so this declares a 6-byte header. Resealing
  // afterwards makes the size the only fault.
  small[5] = 6;
  Seal(small);
  Entry huge;
  huge.flags = kFileLargeSizes;
  // With both halves at 0xFFFFFFFF the packed size is 2^64-1, so the next block position would
  // wrap to before this header.
  huge.packedSize = 0xFFFFFFFF;
  huge.packedHigh = 0xFFFFFFFF;
  for (const Bytes& block : {small, huge.Whole()}) {
    errorState.exitCode = Success;
    ui.lines.clear();
    ArchiveReader reader;
    // A good first file keeps the probe's scan away from the bad block.
    Open(reader, "implausible", SimpleArchive({StoredFile("good", ""), block}));
    ASSERT_TRUE(reader.ProbeArchive(false));
    ASSERT_GT(reader.ReadNextBlock(), 0);
    reader.SeekToNextBlock();
    EXPECT_EQ(reader.ReadNextBlock(), 0);
    EXPECT_TRUE(reader.brokenHeader);
    EXPECT_EQ(ui.Errors(), Report(MsgHeaderCorrupt, "???"));
    EXPECT_EQ(errorState.exitCode, CrcError);
  }
}

// Only the check value is damaged here. The reader is expected to still parse the name and sizes,
// report the header under its name with a Warning, and let the walk go on to "next".
TEST_F(HeaderReaderTest, BrokenFileHeaderIsReportedAndStillUsed) {
  Entry e;
  e.nameField = B("broken.txt");
  e.data = B("data");
  e.breakCrc = true;
  ArchiveReader reader;
  Open(reader, "brokenfile", SimpleArchive({StoredFile("good", ""), e.Whole(), StoredFile("next", "")}));
  ASSERT_TRUE(reader.ProbeArchive(false));
  ASSERT_GT(reader.ReadNextBlock(), 0);
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_STREQ(reader.fileEntry.name, "broken.txt");
  EXPECT_EQ(reader.fileEntry.packedSize, 4u);
  EXPECT_TRUE(reader.brokenHeader);
  EXPECT_EQ(ui.Errors(), Report(MsgHeaderCorrupt, "broken.txt"));
  EXPECT_EQ(errorState.exitCode, Warning);
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_STREQ(reader.fileEntry.name, "next");
}

TEST_F(HeaderReaderTest, TrailingBytesOutsideTheCheck) {
  Entry e;
  e.flags = kFileTrailingBytes;
  e.data = B("payload");
  e.trailing = B("junk!");
  ArchiveReader reader;
  Open(reader, "trailing", SimpleArchive({e.Whole(), StoredFile("after", "")}));
  ASSERT_TRUE(reader.ProbeArchive(false));
  // The returned size covers the trailing bytes as well, while the check value was sealed over the
  // bytes before them.
  ASSERT_EQ(reader.ReadNextBlock(), int(e.Header().size()));
  EXPECT_EQ(reader.computedHeaderCrc, reader.fileEntry.headerCrc);
  EXPECT_FALSE(reader.brokenHeader);
  // The data starts after the trailing bytes.
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_STREQ(reader.fileEntry.name, "after");

  // Without the flag the same bytes are covered by the check and fail it.
  Entry plain = e;
  plain.flags = 0;
  Bytes header = plain.Header();
  Bytes withTrailing = e.Header();
  // Byte 3 is the low byte of the flags. Clearing kFileTrailingBytes makes the reader include
  // "junk!" in the check, whose stored value excludes it.
  withTrailing[3] = 0;  // flag cleared, check value left as computed without the trailing bytes
  ArchiveReader second;
  Open(second, "trailing2", SimpleArchive({withTrailing}));
  ASSERT_TRUE(second.ProbeArchive(false));
  ASSERT_GT(second.ReadNextBlock(), 0);
  EXPECT_TRUE(second.brokenHeader);
  EXPECT_EQ(errorState.exitCode, Warning);
}

// In each case, unpacked and packed are the 64-bit sizes the reader is expected to build from the
// two 32-bit halves, with or without kFileLargeSizes.
TEST_F(HeaderReaderTest, SizesFromHalves) {
  struct Case {
    uint16_t flags;
    uint32_t packedLow, unpackedLow, packedHigh, unpackedHigh;
    uint64_t packed, unpacked;
  } cases[] = {
      {0, 0, 0xFFFFFFFF, 0, 0, 0, 0x7FFFFFFF00000000ull},
      {0, 3, 0xFFFFFFFE, 0, 0, 3, 0xFFFFFFFEull},
      {kFileLargeSizes, 0, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFFull},
      {kFileLargeSizes, 3, 2, 1, 5, 0x100000003ull, 0x500000002ull},
  };
  for (const Case& c : cases) {
    Entry e;
    e.flags = c.flags;
    e.packedSize = c.packedLow;
    e.unpackedSize = c.unpackedLow;
    e.packedHigh = c.packedHigh;
    e.unpackedHigh = c.unpackedHigh;
    // Only packedLow bytes of data are written. In the last case nextBlockPos therefore lies past
    // the file, which matters only if the walk continues.
    e.data = Bytes(c.packedLow, 'p');
    ArchiveReader reader;
    Open(reader, "sizes", SimpleArchive({e.Whole()}));
    ASSERT_TRUE(reader.ProbeArchive(false));
    ASSERT_GT(reader.ReadNextBlock(), 0);
    EXPECT_EQ(reader.fileEntry.packedSize, c.packed);
    EXPECT_EQ(reader.fileEntry.unpackedSize, c.unpacked);
    // For the second case: 20 bytes of marker and main header, plus a 40-byte header (7 base, 25
    // fixed, 8 for "file.txt"), plus 3 packed bytes gives 63.
    EXPECT_EQ(reader.nextBlockPos, int64_t(7 + 13 + e.Header().size() + c.packed));
  }
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(HeaderReaderTest, SubBlockWithBadCheckKeepsWorking) {
  Entry sub = SubBlock("ACL", B("descriptor"));
  sub.breakCrc = true;
  ArchiveReader reader;
  Open(reader, "badsub", SimpleArchive({StoredFile("f", "1"), sub.Whole(), StoredFile("g", "2")}));
  ASSERT_TRUE(reader.ProbeArchive(false));
  ASSERT_GT(reader.ReadNextBlock(), 0);
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_EQ(reader.currentType, kSubBlock);
  EXPECT_STREQ(reader.subEntry.name, "ACL- ???");
  EXPECT_EQ(ui.Errors(), Report(MsgHeaderCorrupt, "ACL- ???"));
  EXPECT_EQ(errorState.exitCode, Warning);
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_STREQ(reader.fileEntry.name, "g");
}

TEST_F(HeaderReaderTest, SubBlockFieldsAndExtraData) {
  Entry sub = SubBlock("STM", B("stream data"));
  // With kFileSalt the 8 salt bytes follow the name and the extra data. The test expects all three
  // to be read back separately.
  sub.flags = kFileSalt;
  sub.extraData = B(":ads");
  sub.salt = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
  ArchiveReader reader;
  Open(reader, "sub", SimpleArchive({sub.Whole()}));
  ASSERT_TRUE(reader.ProbeArchive(false));
  ASSERT_GT(reader.ReadNextBlock(), 0);
  const FileEntry& s = reader.subEntry;
  EXPECT_STREQ(s.name, "STM");
  EXPECT_EQ(Bytes(s.extraData.items, s.extraData.items + s.extraData.count), B(":ads"));
  EXPECT_EQ(Bytes(s.salt, s.salt + 8), sub.salt);
  // The packed size of 11 is the length of "stream data".
  EXPECT_EQ(s.packedSize, 11u);
  EXPECT_EQ(reader.computedHeaderCrc, s.headerCrc);
  EXPECT_FALSE(reader.brokenHeader);
}

TEST_F(HeaderReaderTest, FlagsPromisingMoreThanTheHeaderHolds) {
  // A salt and a time record announced in a header that ends right after
  // the name: the missing fields read as zero, nothing beyond the header is
  // taken, and the check value decides.
  Entry e;
  e.data = B("abc");
  Bytes h = e.Header();
  // The flags are set after Header() has run, so the header ends right after the name. Resealing
  // the whole header keeps its check valid.
  h[3] = uint8_t(kFileSalt | kFileTimeRecord);
  h[4] = uint8_t((kFileSalt | kFileTimeRecord) >> 8);
  Seal(h);
  Bytes file = SimpleArchive({}, 0, false);
  PutBytes(file, h);
  PutBytes(file, B("abc"));
  PutBytes(file, EndBlock());
  ArchiveReader reader;
  Open(reader, "promise", file);
  ASSERT_TRUE(reader.ProbeArchive(false));
  EXPECT_EQ(reader.ReadNextBlock(), int(h.size()));
  // 20 + 40 + 3 = 63: the announced salt and time record take no bytes beyond the header's
  // declared size.
  EXPECT_EQ(reader.nextBlockPos, int64_t(7 + 13 + h.size() + 3));
  EXPECT_EQ(Bytes(reader.fileEntry.salt, reader.fileEntry.salt + 8), Bytes(8, 0));
  EXPECT_FALSE(reader.brokenHeader);
}

TEST_F(HeaderReaderTest, TimeRecord) {
  Entry e;
  e.flags = kFileTimeRecord;
  // A DOS date: the year field 40 gives 2020, and the seconds field 5 counts two-second units,
  // giving 10 seconds.
  uint32_t created = (40u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 5u;
  // Modification: 0xF (one second more, three fraction bytes); creation:
  // 0x9 (its own time and one byte); access: 0x0 (absent); archiving: 0x4
  // (flag 8 clear: absent whatever the other bits say).
  Put16(e.timeRecord, 0xF904);
  PutBytes(e.timeRecord, Bytes{0x11, 0x22, 0x33});
  Put32(e.timeRecord, created);
  Put8(e.timeRecord, 0x44);
  ArchiveReader reader;
  Open(reader, "times", SimpleArchive({e.Whole()}));
  ASSERT_TRUE(reader.ProbeArchive(false));
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_FALSE(reader.brokenHeader);
  const FileEntry& f = reader.fileEntry;
  EXPECT_EQ(f.modTime.year, 2021u);
  EXPECT_EQ(f.modTime.month, 5u);
  EXPECT_EQ(f.modTime.day, 6u);
  EXPECT_EQ(f.modTime.hour, 7u);
  EXPECT_EQ(f.modTime.minute, 8u);
  EXPECT_EQ(f.modTime.second, 9u);
  // The three fraction bytes 11 22 33 fill the value from its low end, giving 0x332211. Adding one
  // second to the DOS time's 8 gives the 9 above.
  EXPECT_EQ(f.modTime.fraction, 0x332211u);
  EXPECT_EQ(f.createTime.year, 2020u);
  EXPECT_EQ(f.createTime.second, 10u);
  // A single fraction byte lands at the top of the same three-byte field, so 0x44 becomes
  // 0x440000.
  EXPECT_EQ(f.createTime.fraction, 0x440000u);
  EXPECT_EQ(f.accessTime.year, 0u);
  EXPECT_EQ(f.archiveTime.year, 0u);

  // Without a record the modification time is the DOS time alone.
  ArchiveReader plain;
  Open(plain, "notimes", SimpleArchive({StoredFile("x", "")}));
  ASSERT_TRUE(plain.ProbeArchive(false));
  ASSERT_GT(plain.ReadNextBlock(), 0);
  // The default dosTime has a seconds field of 4, which is 8 seconds in two-second units.
  EXPECT_EQ(plain.fileEntry.modTime.second, 8u);
  EXPECT_EQ(plain.fileEntry.modTime.fraction, 0u);
  EXPECT_EQ(plain.fileEntry.createTime.year, 0u);
}

TEST_F(HeaderReaderTest, AttributeFixUps) {
  Entry oldFolder;
  // An entry from method version 15 with the directory attribute 0x10 is expected to count as a
  // directory.
  oldFolder.methodVersion = 15;
  oldFolder.attributes = 0x10;
  Entry unixFile;
  unixFile.hostSystem = 6;
  // Entries from host system 6 carry Unix modes: 0x81A4 (a regular file, 0644) is expected to
  // become 0x20. A directory-flagged entry with 0x41ED is expected to become 0x10.
  unixFile.attributes = 0x81A4;
  Entry unixFolder;
  unixFolder.hostSystem = 6;
  unixFolder.flags = kFileDirectoryMask;
  unixFolder.attributes = 0x41ED;
  ArchiveReader reader;
  Open(reader, "attrs", SimpleArchive({oldFolder.Whole(), unixFile.Whole(), unixFolder.Whole()}));
  ASSERT_TRUE(reader.ProbeArchive(false));
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_TRUE(ArchiveReader::IsDirectory(reader.fileEntry));
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_EQ(reader.fileEntry.attributes, 0x20u);
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_EQ(reader.fileEntry.attributes, 0x10u);
}

TEST_F(HeaderReaderTest, OtherBlocksAndSearches) {
  Bytes withExtra;
  Put32(withExtra, 5);
  // An unknown block type that declares 5 extra bytes through kBlockHasExtraSize. The searches
  // must skip those bytes to find the headers that follow.
  Bytes unknown = Block(0x77, kBlockHasExtraSize, withExtra);
  PutBytes(unknown, B("12345"));
  Bytes file = SimpleArchive({unknown, Block(kVerifyBlock, 0), SubBlock("AV", B("av")).Whole(),
                              StoredFile("target", "t"), SubBlock("CMT", B("c")).Whole()});
  ArchiveReader reader;
  Open(reader, "search", file);
  ASSERT_TRUE(reader.ProbeArchive(false));
  int64_t start = reader.Tell();

  // The search passes over the unknown block, the verify block and the "AV" sub-block to reach the
  // first file.
  EXPECT_GT(reader.FindBlockOfType(kFileBlock), 0);
  EXPECT_STREQ(reader.fileEntry.name, "target");
  reader.SeekToNextBlock();
  EXPECT_GT(reader.FindNamedSubBlock("CMT"), 0);
  reader.SeekToNextBlock();
  EXPECT_EQ(reader.FindNamedSubBlock("CMT"), 0);  // stops at the end block

  // Each search leaves the reader past what it visited, so every new search starts again from the
  // saved position after the main header.
  reader.Seek(start, SeekStart);
  EXPECT_EQ(reader.FindBlockOfType(0x78), 0);  // stops at the end block
  reader.Seek(start, SeekStart);
  EXPECT_GT(reader.FindBlockOfType(kEndBlock), 0);
  reader.Seek(start, SeekStart);
  // "cmt" must not match "CMT": sub-block names are compared byte for byte.
  EXPECT_EQ(reader.FindNamedSubBlock("cmt"), 0);  // exact byte comparison
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(HeaderReaderTest, MainHeaderChecks) {
  // A damaged main header fails the probe unless it is allowed.
  Bytes bad = SimpleArchive({StoredFile("a", "1")});
  // Byte 7 is the first byte right after the marker, the low byte of the main header's check
  // value.
  bad[7] ^= 1;
  for (bool allow : {false, true}) {
    ui.lines.clear();
    ArchiveReader reader;
    Open(reader, "badmain", bad);
    // Allowing a damaged main header changes only the probe's result; the corruption is reported
    // either way.
    EXPECT_EQ(reader.ProbeArchive(allow), allow);
    EXPECT_EQ(ui.Errors(), Report(MsgArchiveHeaderCorrupt));
  }

  // Switches copied from the main header; a cipher version above 36 is
  // refused with a warning and no message.
  ui.lines.clear();
  Bytes solid = kMarkerBytes;
  PutBytes(solid, MainBlock(kMainSolid | kMainCipherVersion, 36));
  PutBytes(solid, EndBlock());
  ArchiveReader reader;
  Open(reader, "solid", solid);
  ASSERT_TRUE(reader.ProbeArchive(false));
  EXPECT_TRUE(reader.isSolid);
  EXPECT_FALSE(reader.hasComment);
  EXPECT_EQ(reader.mainBlock.cipherVersion, 36);
  // 7 marker bytes plus 14 main-header bytes: the cipher version byte adds one to the usual 13.
  EXPECT_EQ(reader.Tell(), 7 + 14);

  // No end block is needed here: the archive is expected to be refused at its main header.
  Bytes future = kMarkerBytes;
  PutBytes(future, MainBlock(kMainCipherVersion, 37));
  ArchiveReader second;
  Open(second, "future", future);
  EXPECT_FALSE(second.ProbeArchive(false));
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, Warning);
}

TEST_F(HeaderReaderTest, CommentSubBlockSetsHasComment) {
  Bytes file = SimpleArchive({SubBlock("ACL", B("x")).Whole(), SubBlock("CMT", B("hi")).Whole(), StoredFile("f", "")});
  ArchiveReader reader;
  Open(reader, "hascmt", file);
  ASSERT_TRUE(reader.ProbeArchive(false));
  // The probe looks past a leading "ACL" sub-block to find "CMT". It then returns to just after
  // the main header, which leaves both Tell and nextBlockPos at 20.
  EXPECT_TRUE(reader.hasComment);
  EXPECT_EQ(reader.Tell(), 7 + 13);
  EXPECT_EQ(reader.nextBlockPos, 7 + 13);

  // A comment after the first file is not the archive's comment.
  ArchiveReader late;
  Open(late, "latecmt", SimpleArchive({StoredFile("f", ""), SubBlock("CMT", B("hi")).Whole()}));
  ASSERT_TRUE(late.ProbeArchive(false));
  // The scan for the comment is expected to stop at the first file header.
  EXPECT_FALSE(late.hasComment);
}

// Encrypted headers: everything after the main header is salt + encrypted
// header; the data stays plain.
class EncryptedHeadersTest : public ArchiveTest {
 protected:
  // Each header is stored under its own salt with the same password. The data after the first
  // header stays plain, so only headers need the cipher.
  Bytes Archive(const std::string& password, bool withEnd = true, int cipherVersion = 29) {
    Bytes a = kMarkerBytes;
    PutBytes(a, MainBlock(kMainEncryptedHeaders | kMainCipherVersion, cipherVersion));
    Entry e;
    e.nameField = B("secret.txt");
    e.data = B("plain data");
    PutBytes(a, EncryptBlock(e.Header(), password, Bytes{1, 1, 2, 3, 5, 8, 13, 21}, e.data));
    PutBytes(a, EncryptBlock(StoredFile("second", ""), password, Bytes{9, 9, 9, 9, 9, 9, 9, 9}));
    if (withEnd) PutBytes(a, EncryptBlock(EndBlock(), password, Bytes{7, 7, 7, 7, 7, 7, 7, 7}));
    return a;
  }
};

// SetUp clears the decryptor maker. The probe is then expected to refuse the archive with a
// Warning and without asking for a password.
TEST_F(EncryptedHeadersTest, WithoutCipherTheArchiveIsRefused) {
  ArchiveReader reader;
  Open(reader, "enc_nocipher", Archive("pw"));
  EXPECT_FALSE(reader.ProbeArchive(false));
  EXPECT_EQ(ui.passwordAsked, 0);
  EXPECT_EQ(errorState.exitCode, Warning);
}

TEST_F(EncryptedHeadersTest, RightPasswordWalksTheArchive) {
  SetBlockDecryptorMaker(ToyDecryptor::Make);
  ui.passwordAnswer = 1;
  ui.typedPassword = "pw";
  ArchiveReader reader;
  Open(reader, "enc_ok", Archive("pw", true, 36));
  ASSERT_TRUE(reader.ProbeArchive(false));
  EXPECT_EQ(ui.passwordAsked, 1);  // the probe's scan already needs it
  EXPECT_TRUE(ToyDecryptor::lastNewScheme);
  // A 42-byte header: 7 base bytes, 25 fixed bytes and the 10-byte name "secret.txt".
  ASSERT_EQ(reader.ReadNextBlock(), 7 + 25 + 10);
  EXPECT_STREQ(reader.fileEntry.name, "secret.txt");
  // salt + 48 encrypted bytes (42 padded) + plain data
  EXPECT_EQ(reader.nextBlockPos, 7 + 14 + 8 + 48 + 10);
  uint8_t data[10];
  ASSERT_EQ(reader.Read(data, 10), 10);
  EXPECT_EQ(Bytes(data, data + 10), B("plain data"));
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_STREQ(reader.fileEntry.name, "second");
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  EXPECT_EQ(reader.currentType, kEndBlock);
  reader.SeekToNextBlock();
  EXPECT_EQ(reader.ReadNextBlock(), 0);
  EXPECT_EQ(ui.passwordAsked, 1);
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(errorState.exitCode, Success);
}

// The probe itself is expected to succeed. The failed check under the wrong key is instead
// expected to close the reader, mark the header broken and set CrcError.
TEST_F(EncryptedHeadersTest, WrongPasswordEndsTheWalk) {
  SetBlockDecryptorMaker(ToyDecryptor::Make);
  ui.passwordAnswer = 1;
  ui.typedPassword = "wrong";
  std::string path = Write("enc_wrong", Archive("pw"));
  ArchiveReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), nullptr));
  EXPECT_TRUE(reader.ProbeArchive(false));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.brokenHeader);
  // The message is compared only where the program carries text for it, since Report is empty
  // otherwise.
  if (!Report(MsgCrcFailedEncrypted).empty()) {
    ASSERT_FALSE(ui.Errors().empty());
    EXPECT_EQ(ui.Errors().back(), Report(MsgCrcFailedEncrypted, path)[0]);
  }
  EXPECT_EQ(errorState.exitCode, CrcError);
  EXPECT_EQ(reader.ReadNextBlock(), 0);
}

TEST_F(EncryptedHeadersTest, IncompleteSaltEndsQuietly) {
  SetBlockDecryptorMaker(ToyDecryptor::Make);
  ui.passwordAnswer = 1;
  ui.typedPassword = "pw";
  Bytes a = Archive("pw", false);
  // Three stray bytes are fewer than an 8-byte salt. The walk is expected to end there with no
  // report and the reader left open.
  PutBytes(a, Bytes{1, 2, 3});
  ArchiveReader reader;
  Open(reader, "enc_salt", a);
  ASSERT_TRUE(reader.ProbeArchive(false));
  ASSERT_GT(reader.FindBlockOfType(kFileBlock), 0);
  reader.SeekToNextBlock();
  ASSERT_GT(reader.ReadNextBlock(), 0);
  reader.SeekToNextBlock();
  EXPECT_EQ(reader.ReadNextBlock(), 0);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(EncryptedHeadersTest, EndBlockZeroRule) {
  SetBlockDecryptorMaker(ToyDecryptor::Make);
  ui.passwordAnswer = 1;
  ui.typedPassword = "pw";
  for (bool zeros : {true, false}) {
    SCOPED_TRACE(zeros);
    errorState.exitCode = Success;
    ui.lines.clear();
    // A 7-byte end block with kEndZeroCheck and a broken check value. Encrypted, it is padded with
    // 9 bytes to 16 and stored after an 8-byte salt.
    Bytes end = Block(kEndBlock, kEndZeroCheck);
    end[0] ^= 0xFF;  // the check fails
    Bytes stored = EncryptBlock(end, "pw", Bytes(8, 4));
    // The last 7 stored bytes of the block: only the padding depends on them.
    for (size_t i = stored.size() - 7; i < stored.size(); i++) stored[i] = zeros ? 0 : 1;
    Bytes a = Archive("pw", false);
    PutBytes(a, stored);
    ArchiveReader reader;
    Open(reader, "enc_end", a);
    ASSERT_TRUE(reader.ProbeArchive(false));
    EXPECT_EQ(reader.FindBlockOfType(kEndBlock) > 0, zeros);
    EXPECT_EQ(reader.IsOpen(), zeros);
    EXPECT_EQ(errorState.exitCode, zeros ? Success : CrcError);
  }
}

}  // namespace
