/*
 * Runs the extractor end to end on archives assembled byte by byte with Builder, then checks the
 * files left under the output folder, the exit code and the lines the fake UI recorded. Each test
 * builds entries with StoredFile, extracts them through Extract from the ExtractTest fixture, and
 * compares the results with ReadAll, Tree and ui.Logged. Tests that loop over several cases first
 * reset the output folder, the exit code and the recorded lines, because all three persist across
 * iterations inside one fixture instance. The OutputName test calls the name check directly,
 * without any archive.
 */
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "extract_test_support.h"
#include "extract/output_name.h"
#include "platform/file_handle.h"

namespace vektest {
namespace {

// Entry's defaults describe a stored-method file whose CRC is computed from its data, so only the
// name and the bytes need setting here.
Entry StoredFile(const std::string& name, const std::string& data) {
  Entry e;
  e.name = name;
  e.data = data;
  return e;
}

// Deterministic bytes, zeros included, so equal n always gives an equal string and a test can
// compare the output with a second call.
std::string Binary(size_t n) {
  std::string s(n, 0);
  // The product wraps when cast to char, and i >> 5 changes the mix every 32 bytes; for i = 1 the
  // byte is (131 + 7) ^ 0 = 138.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + 7) ^ (i >> 5));
  return s;
}

class Extraction : public ExtractTest {};

TEST_F(Extraction, StoredFilesAndFolders) {
  // Plain archive and one behind a self-extractor module (found by the
  // marker scan); a sub-block of a type without meaning here is passed over.
  for (size_t prefix : {size_t(0), size_t(5000)}) {
    // Tags any failure with the prefix length, so the two passes can be told apart.
    SCOPED_TRACE(prefix);
    // The second pass would otherwise find the first pass's files already present and inherit its
    // exit code and log lines.
    ResetOut();
    errorState.exitCode = Success;
    ui.lines.clear();
    // The prefix bytes go in front of the marker; with 5000 of them the archive must still be
    // found past them.
    Builder b(0, prefix);
    b.Folder("docs")
        .File(StoredFile("docs\\readme.txt", "read me\r\n"))
        .SubBlock("EA2", "not for this system")
        .File(StoredFile("deep\\er\\data.bin", Binary(200000)))
        .File(StoredFile("empty.txt", ""))
        .End();
    EXPECT_EQ(Extract(b), Success) << ui.Dump();
    EXPECT_TRUE(fs::is_directory(Out("docs")));
    EXPECT_EQ(ReadAll(Out("docs/readme.txt")), "read me\r\n");
    // EXPECT_TRUE keeps a 200000-byte mismatch out of the failure message, which EXPECT_EQ would
    // print in full.
    EXPECT_TRUE(ReadAll(Out("deep/er/data.bin")) == Binary(200000));
    EXPECT_TRUE(fs::is_regular_file(Out("empty.txt")));
    EXPECT_EQ(fs::file_size(Out("empty.txt")), 0u);
    // The logged name keeps the stored backslash; only the path on disk uses forward slashes.
    EXPECT_TRUE(ui.Logged(false, MsgExtracting, "docs\\readme.txt")) << ui.Dump();
    EXPECT_EQ(ui.ErrorCount(), 0) << ui.Dump();
  }
}

TEST_F(Extraction, BadDataCrcLeavesNoFile) {
  Entry bad = StoredFile("bad.txt", "damaged content");
  // Only the stored CRC is spoiled while the data is fine, so the missing file shows that a file
  // failing its check is not kept.
  bad.badDataCrc = true;
  Builder b;
  b.File(StoredFile("good.txt", "fine")).File(bad).End();
  EXPECT_EQ(Extract(b), CrcError);
  EXPECT_TRUE(ui.Logged(true, MsgCrcFailed, "bad.txt")) << ui.Dump();
  EXPECT_FALSE(fs::exists(Out("bad.txt")));
  // The good entry written before the bad one survives, so a failure removes only its own file.
  EXPECT_EQ(ReadAll(Out("good.txt")), "fine");
}

TEST_F(Extraction, DeclaredSizeBeyondTheData) {
  // Stored data shorter than its declared size still matches its CRC: the
  // file gets the bytes that came, without the presized tail (a size under
  // 2048 times the packed one is presized) or a huge file (one far beyond
  // is not).
  Entry shortData = StoredFile("short.txt", "only these bytes");
  // 5000 is below 2048 × 16 = 32768 (the packed text is 16 bytes), the presized case.
  shortData.unpackedSizeOverride = 5000;
  Entry huge = StoredFile("huge.txt", "tiny");
  // 0xFFFFFFF0 is far above 2048 × 4 = 8192, the case that must not be presized.
  huge.unpackedSizeOverride = 0xFFFFFFF0;
  Builder b;
  // after.txt coming out intact shows the next header is still found once the oversized
  // declarations are passed.
  b.File(shortData).File(huge).File(StoredFile("after.txt", "intact")).End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("short.txt")), "only these bytes");
  EXPECT_EQ(ReadAll(Out("huge.txt")), "tiny");
  EXPECT_EQ(ReadAll(Out("after.txt")), "intact");
}

TEST_F(Extraction, NamesAtTheLengthLimit) {
  // 1023 bytes fit a name (Windows itself refuses such a path: "Cannot
  // create"); longer ones would be cut (and two of them with the same
  // beginning would meet in one file): reported, never created.
  auto longName = [](size_t length, char last) {
    // Builds a name of exactly length bytes from 200-character folder names joined by backslashes,
    // ending in last.
    std::string name;
    while (name.size() < length) name += std::string(200, 'd') + "\\";
    // One byte short, so appending last gives exactly length; for 1023 that is 1005 bytes of five
    // full segments plus 17 more d's, then 'a'.
    name.resize(length - 1);
    // A cut landing just after a separator would leave an empty segment before last; the
    // replacement keeps the length unchanged.
    if (name.back() == '\\') name.back() = 'e';
    return name + last;
  };
  // The test treats a zero NtMajorVersion as a host where the 1023-byte path can be created;
  // elsewhere that entry fails too, giving three errors instead of two.
  const bool longPaths = NtMajorVersion() == 0;
  Builder b;
  b.File(StoredFile(longName(1023, 'a'), "fits"))
      .File(StoredFile(longName(1024, 'b'), "cut one"))
      .File(StoredFile(longName(4000, 'c'), "cut two"))
      .File(StoredFile("after.txt", "intact"))
      .End();
  EXPECT_EQ(Extract(b), CreateError) << ui.Dump();
  std::string fits = longName(1023, 'a');
  // Paths on disk use forward slashes, so the stored separators are converted before the lookup.
  for (char& c : fits) if (c == '\\') c = '/';
  if (longPaths) {
    EXPECT_EQ(ReadAll(Out(fits)), "fits");
  }
  EXPECT_EQ(ReadAll(Out("after.txt")), "intact");
  EXPECT_EQ(ui.ErrorCount(), longPaths ? 2 : 3) << ui.Dump();
  std::error_code ec;
  // Walks the whole output tree with error codes instead of exceptions; every file found must be
  // after.txt or the entry ending in 'a', so nothing was written under a cut name.
  for (auto it = fs::recursive_directory_iterator(Out(""), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string leaf = it->path().filename().string();
    EXPECT_TRUE(leaf == "after.txt" || leaf.back() == 'a') << leaf;
  }
}

TEST_F(Extraction, BadHeaderCrcStillExtracts) {
  Entry e = StoredFile("header.txt", "data is intact");
  // Only the header checksum is spoiled: the exit code must not be Success, yet the data, whose
  // own CRC is right, is still written.
  e.badHeaderCrc = true;
  Builder b;
  b.File(e).End();
  EXPECT_NE(Extract(b), Success);
  EXPECT_TRUE(ui.Logged(true, MsgHeaderCorrupt, "header.txt")) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("header.txt")), "data is intact");
}

TEST_F(Extraction, ScratchNamesAreNeverSelected) {
  // Non-solid: no message, no file. Solid: "Skipping" and decoded, so that
  // the stream stays in step for the next entry.
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid);
    ResetOut();
    ui.lines.clear();
    errorState.exitCode = Success;
    // kMainSolidFlag in the main header makes the archive solid, the case where the skipped entry
    // still has to be decoded.
    Builder b(solid ? kMainSolidFlag : 0);
    // The leaf name __vek_tmp is passed over even inside a folder.
    b.File(StoredFile("sub\\__vek_tmp", "scratch")).File(StoredFile("after.txt", "after")).End();
    EXPECT_EQ(Extract(b), Success) << ui.Dump();
    EXPECT_FALSE(fs::exists(Out("sub/__vek_tmp")));
    EXPECT_EQ(ReadAll(Out("after.txt")), "after");
    if (solid) {
      EXPECT_TRUE(ui.Logged(false, MsgSkipping, "sub\\__vek_tmp")) << ui.Dump();
    } else {
      EXPECT_TRUE(ui.lines.size() == 1) << ui.Dump();  // only "Extracting after.txt"
    }
  }
}

TEST_F(Extraction, NothingExtractedIsAWarning) {
  Builder b;
  b.File(StoredFile("__vek_only", "x")).End();
  // An archive whose only entry is passed over extracts nothing, and that yields Warning rather
  // than Success.
  EXPECT_EQ(Extract(b), Warning);
}

TEST_F(Extraction, UnknownMethod) {
  Entry e = StoredFile("odd.bin", "????");
  // A method version and code the extractor does not handle: expected are a Warning, an error line
  // naming the entry, no file, and the next entry still extracted.
  e.methodVersion = 15;
  e.methodCode = 0x33;
  Builder b;
  b.File(e).File(StoredFile("ok.txt", "ok")).End();
  EXPECT_EQ(Extract(b), Warning);
  EXPECT_TRUE(ui.Logged(true, MsgUnknownMethod, "odd.bin")) << ui.Dump();
  EXPECT_FALSE(fs::exists(Out("odd.bin")));
  EXPECT_EQ(ReadAll(Out("ok.txt")), "ok");
}

TEST_F(Extraction, EntriesThatAreNotExtracted) {
  Entry versioned = StoredFile("versioned.txt", "v");
  // A versioned entry is left out entirely.
  versioned.flags = kFlagVersioned;
  Entry label = StoredFile("LABEL", "");
  label.attributes = 0x08;
  Entry continued = StoredFile("continued.txt", "tail of a split file");
  // A part continued from an earlier volume is met here without that volume.
  continued.flags = kFlagContinuedFromPrev;
  Builder b;
  b.File(versioned).File(label).File(continued).File(StoredFile("kept.txt", "k")).End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();
  // Tree lists every path under the test root, the archive test.vek included, so kept.txt must be
  // the only output.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "out/kept.txt", "test.vek"}));
  // The continued part is named but not written; the label is passed over
  // silently.
  EXPECT_EQ(ui.lines.size(), 2u) << ui.Dump();
}

TEST_F(Extraction, NothingAfterAVerificationBlock) {
  Builder b;
  // A bare header of the type named in the test ends the run with Success, so after.txt is never
  // reached.
  b.File(StoredFile("before.txt", "b")).Block(0x76).File(StoredFile("after.txt", "a")).End();
  EXPECT_EQ(Extract(b), Success);
  EXPECT_TRUE(fs::exists(Out("before.txt")));
  EXPECT_FALSE(fs::exists(Out("after.txt")));
}

TEST_F(Extraction, HostileNamesStayInside) {
  struct Case {
    std::string stored;
    std::string landsAt;  // "" when it must not be created at all
  };
  // Each stored name has its drive, server share, root or parent steps stripped and lands at
  // landsAt inside the output folder, or is refused outright when landsAt is empty.
  const Case cases[] = {
      {"C:\\evil1", "evil1"},
      {"\\\\srv\\share\\evil2", "evil2"},
      {"..\\..\\evil3", "evil3"},
      {"/abs/evil4", "abs/evil4"},
      {"a\\..\\..\\evil5", "evil5"},
      {"..\\/..\\evil6", "evil6"},
      {"dir/../../evil7", "evil7"},
      {"D:..\\evil8", "evil8"},
      {"\\\\?\\C:\\evil9", "evil9"},
      {"x\\.. \\evil10", ""},
      {"..", ""},
  };
  Builder b;
  for (const Case& c : cases) b.File(StoredFile(c.stored, "payload"));
  // The same kind of names in the Unicode form (UTF-8 name field).
  Entry wide = StoredFile("", "wide payload");
  std::string utf8 = "..\\..\\w\xC3\xBC" "evil";
  wide.nameField.assign(utf8.begin(), utf8.end());
  wide.flags = kFlagUnicode;
  b.File(wide);
  b.End();
  // The exit code is ignored because some names are refused; only where the files land matters.
  Extract(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    if (!c.landsAt.empty()) {
      EXPECT_EQ(ReadAll(Out(c.landsAt)), "payload") << ui.Dump();
    }
  }
  EXPECT_EQ(ReadAll(Out("w\xC3\xBC" "evil")), "wide payload") << ui.Dump();
  // Every path must be the archive, the output folder or something inside it.
  for (const std::string& path : Tree())
    EXPECT_TRUE(path == "test.vek" || path == "out" || path.rfind("out/", 0) == 0) << path;
  // root_'s parent is checked directly because a name that escaped would land outside what Tree
  // lists.
  EXPECT_FALSE(fs::exists(root_.parent_path() / "evil3"));
}

TEST(OutputName, RejectsNamesThatLeave) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {
      {"a.txt", true},          {"dir\\f", true},      {"dir/f", true},         {"...", true},
      {"a\\...\\b", true},      {".x", true},          {"", false},             {"\\abs", false},
      {"/abs", false},          {"\\\\srv\\s", false}, {"C:\\x", false},        {"C:x", false},
      {"..", false},            {"..\\x", false},      {"a\\..\\..\\x", false}, {"a/../x", false},
      {"a\\..", false},         {"a\\.. \\x", false},  {"a\\. .\\x", false},    {"a\\ ..\\x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeOutputName(c.name), c.safe) << c.name;
    // Each byte is widened to one char16_t, which maps the ASCII cases one to one.
    std::u16string wide(c.name, c.name + strlen(c.name));
    if (c.name[0] != 0) {
      EXPECT_EQ(IsSafeOutputNameW(wide.c_str()), c.safe) << c.name;
    }
  }
}

TEST_F(Extraction, ReplacePromptAnswers) {
  struct Case {
    ReplaceChoice answer;
    std::string rename;
    std::string expectOld;   // content of sub/f.txt afterwards
    std::string renamedTo;   // where the new content lands, if not sub/f.txt
  };
  // Yes overwrites, while No, NotShown and NoToAll keep the old text; a bare rename stays in the
  // entry's folder (sub/g.txt), one with a folder counts from the output root, and one that climbs
  // out is cut back inside.
  const Case cases[] = {
      {ReplaceChoice::Yes, "", "new", ""},
      {ReplaceChoice::No, "", "old", ""},
      {ReplaceChoice::NotShown, "", "old", ""},
      {ReplaceChoice::NoToAll, "", "old", ""},
      {ReplaceChoice::Rename, "g.txt", "old", "sub/g.txt"},
      {ReplaceChoice::Rename, "other\\h.txt", "old", "other/h.txt"},
      {ReplaceChoice::Rename, "..\\..\\escaped.txt", "old", "escaped.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    SCOPED_TRACE(c.rename);
    ResetOut();
    fs::create_directories(Out("sub"));
    WriteText(Out("sub/f.txt"), "old");
    errorState.exitCode = Success;
    // Reset so no state from the previous case carries over into this run.
    sfx = SfxState();
    // One answer per prompt, in order; exactly one is needed because only sub\\f.txt exists
    // beforehand.
    ui.replies = {c.answer};
    ui.renames.clear();
    if (!c.rename.empty()) ui.renames.push_back(c.rename);
    ui.replaceAsked.clear();
    Builder b;
    b.File(StoredFile("sub\\f.txt", "new")).File(StoredFile("other.txt", "o")).End();
    EXPECT_EQ(Extract(b), Success) << ui.Dump();
    // ASSERT stops the case when the prompt count is wrong, since the checks after it assume a
    // single prompt.
    ASSERT_EQ(ui.replaceAsked.size(), 1u);
    EXPECT_EQ(ui.replaceAsked[0], "sub\\f.txt");
    EXPECT_EQ(ReadAll(Out("sub/f.txt")), c.expectOld);
    if (!c.renamedTo.empty()) {
      EXPECT_EQ(ReadAll(Out(c.renamedTo)), "new");
    }
    for (const std::string& path : Tree()) EXPECT_TRUE(path == "test.vek" || path.rfind("out", 0) == 0) << path;
  }
}

TEST_F(Extraction, ReplaceReadOnlyFile) {
  WriteText(Out("ro.txt"), "old");
  // Every write bit is removed, so replacing the file has to get past its read-only state.
  fs::permissions(Out("ro.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ui.replies = {ReplaceChoice::Yes};
  Builder b;
  b.File(StoredFile("ro.txt", "new")).End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("ro.txt")), "new");
}

using ExtractionDeathTest = Extraction;

// On Cancel the extractor exits the process with UserBreak, so the run happens in a child under
// EXPECT_EXIT; the old text afterwards shows the child wrote nothing.
TEST_F(ExtractionDeathTest, CancelInReplacePromptEndsTheRun) {
  WriteText(Out("f.txt"), "old");
  ui.replies = {ReplaceChoice::Cancel};
  Builder b;
  b.File(StoredFile("f.txt", "new")).End();
  EXPECT_EXIT(Extract(b), ::testing::ExitedWithCode(UserBreak), "");
  EXPECT_EQ(ReadAll(Out("f.txt")), "old");
}

TEST_F(Extraction, FolderInPlaceOfAFile) {
  // A plain file already sits where folder d goes, and Yes replaces it by the folder.
  WriteText(Out("d"), "a file");
  ui.replies = {ReplaceChoice::Yes};
  Builder b;
  b.Folder("d").File(StoredFile("d\\in.txt", "in")).End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();
  EXPECT_TRUE(fs::is_directory(Out("d")));
  EXPECT_EQ(ReadAll(Out("d/in.txt")), "in");
}

TEST_F(Extraction, FolderInPlaceOfAFileKeptOnNo) {
  WriteText(Out("d"), "a file");
  ui.replies = {ReplaceChoice::No};
  Builder b;
  // x.txt sits at the top level so it does not depend on d; on No the file stays and creating the
  // folder fails.
  b.Folder("d").File(StoredFile("x.txt", "x")).End();
  EXPECT_EQ(Extract(b), CreateError);
  EXPECT_TRUE(ui.Logged(true, MsgCannotCreateFolder, "d")) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("d")), "a file");
}

TEST_F(Extraction, AttributesAndModificationTime) {
  Entry ro = StoredFile("ro.txt", "read only");
  // 0x21 includes the DOS read-only bit 0x01, so the file must come out without write permission.
  ro.attributes = 0x21;
  Entry unixEntry = StoredFile("unix.txt", "from unix");
  // With host system 3 the attributes are read as a Unix mode, so the check below expects the file
  // to stay writable.
  unixEntry.hostSystem = 3;
  unixEntry.attributes = 0x8124;  // r--r--r-- file mode: not DOS bits
  Builder b;
  b.File(ro).File(unixEntry).End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();

  struct stat st {};
  ASSERT_EQ(stat(Out("ro.txt").string().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWRITE, 0u);
  // The modification time must match kDosTime in local time; DOS times count seconds in steps of
  // two, and kDosTime holds an even second.
  std::time_t mtime = st.st_mtime;
  std::tm local = *std::localtime(&mtime);
  EXPECT_EQ(local.tm_year + 1900, 2021);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 30);

  ASSERT_EQ(stat(Out("unix.txt").string().c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWRITE, 0u);
}

TEST_F(Extraction, EncryptedEntries) {
  // The stored bytes do not decrypt to data with the stored CRC (whatever
  // the decryptor does), so each encrypted entry fails with the
  // encrypted-file message, and the password is asked only once.
  Entry e1 = StoredFile("secret1.txt", Binary(32));
  e1.flags = kFlagEncrypted;
  e1.badDataCrc = true;
  Entry e2 = e1;
  e2.name = "secret2.txt";
  // Answer 1 accepts the prompt with "pw"; passwordAsked staying at 1 shows the same password
  // serves secret2.txt.
  ui.passwordAnswer = 1;
  ui.password = "pw";
  Builder b;
  b.File(e1).File(e2).End();
  EXPECT_EQ(Extract(b), CrcError);
  EXPECT_EQ(ui.passwordAsked, 1);
  EXPECT_TRUE(ui.Logged(true, MsgCrcFailedEncrypted, "secret1.txt")) << ui.Dump();
  EXPECT_FALSE(fs::exists(Out("secret1.txt")));
  EXPECT_FALSE(fs::exists(Out("secret2.txt")));
}

TEST_F(Extraction, PasswordPromptCancelled) {
  Entry e = StoredFile("secret.txt", Binary(32));
  e.flags = kFlagEncrypted;
  // Answer 0 cancels the prompt, and that ends the run: later.txt is never extracted and the run
  // state records the cancel.
  ui.passwordAnswer = 0;
  Builder b;
  b.File(e).File(StoredFile("later.txt", "l")).End();
  EXPECT_EQ(Extract(b), UserBreak);
  EXPECT_TRUE(ui.Logged(true, MsgWrongPassword, "secret.txt")) << ui.Dump();
  EXPECT_EQ(sfx.runState, RunState::CancelRequested);
  EXPECT_FALSE(fs::exists(Out("later.txt")));
  // One counted line without text, then the message (when it has a text).
  EXPECT_EQ(sfx.errorLines, LoadMessage(MsgWrongPassword)[0] != 0 ? 2 : 1);
}

// A file split over two volumes (test.vek, test.v00): the first part's CRC
// covers its packed bytes, the last part's the whole file.
struct SplitArchive {
  Builder first, second;
  explicit SplitArchive(const std::string& content, size_t cut) {
    Entry head = StoredFile("split.bin", content.substr(0, cut));
    head.flags = kFlagContinuesInNext;
    // Both parts declare the size of the whole file, not of their own piece.
    head.unpackedSizeOverride = static_cast<int64_t>(content.size());
    Entry tail = StoredFile("split.bin", content.substr(cut));
    tail.flags = kFlagContinuedFromPrev;
    tail.unpackedSizeOverride = static_cast<int64_t>(content.size());
    // Only the tail carries the whole file's CRC; the head keeps the default CRC of its own bytes.
    tail.crcOverride = Crc(content.data(), content.size());
    // kEndNextVolumeFlag on the end block makes the extractor go on to the next volume.
    first.File(StoredFile("before.txt", "b")).File(head).End(kEndNextVolumeFlag);
    second.File(tail).File(StoredFile("after.txt", "a")).End();
  }
};

TEST_F(Extraction, FileSplitAcrossVolumes) {
  const std::string content = Binary(100000);
  // A cut at 70001 splits the 100000 bytes into 70001 + 29999.
  SplitArchive split(content, 70001);
  // The tail volume is written as test.v00 beside test.vek, where the extractor looks for it.
  WriteArchive(split.second, "test.v00");
  EXPECT_EQ(Extract(split.first), Success) << ui.Dump();
  EXPECT_TRUE(ReadAll(Out("split.bin")) == content);
  EXPECT_EQ(ReadAll(Out("after.txt")), "a");
  EXPECT_TRUE(ui.Logged(false, MsgExtractingFrom, "test.v00")) << ui.Dump();
  EXPECT_EQ(ui.ErrorCount(), 0) << ui.Dump();
}

TEST_F(Extraction, MissingVolume) {
  // The split file fails and is removed; what was extracted before stays.
  SplitArchive split(Binary(5000), 1000);
  // test.v00 is never written here, so the tail cannot be read.
  EXPECT_EQ(Extract(split.first), CrcError) << ui.Dump();
  EXPECT_TRUE(ui.Logged(true, MsgVolumeAbsent)) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("before.txt")), "b");
  EXPECT_FALSE(fs::exists(Out("split.bin")));
}

TEST_F(Extraction, NextVolumeAtTheEndBlock) {
  Builder first, second;
  first.File(StoredFile("one.txt", "1")).End(kEndNextVolumeFlag);
  second.File(StoredFile("two.txt", "2")).End();
  WriteArchive(second, "test.v00");
  EXPECT_EQ(Extract(first), Success) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("one.txt")), "1");
  EXPECT_EQ(ReadAll(Out("two.txt")), "2");

  // Without the second volume the run ends with a warning.
  ResetOut();
  // With test.v00 gone the end block asks for a missing volume: a Warning, not an error, and
  // one.txt stays.
  fs::remove(root_ / "test.v00");
  errorState.exitCode = Success;
  EXPECT_EQ(Extract(first), Warning) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("one.txt")), "1");
}

TEST_F(Extraction, TestModeWritesNothing) {
  Entry bad = StoredFile("bad.txt", "damaged");
  bad.badDataCrc = true;
  {
    Builder b;
    b.Folder("d").File(StoredFile("d\\a.txt", "a")).End();
    // With true as the second argument nothing is written, not even folder d, while a bad CRC
    // still gives CrcError.
    EXPECT_EQ(Extract(b, true), Success) << ui.Dump();
  }
  {
    Builder b;
    b.File(StoredFile("good.txt", "g")).File(bad).End();
    EXPECT_EQ(Extract(b, true), CrcError);
    EXPECT_TRUE(ui.Logged(true, MsgCrcFailed, "bad.txt")) << ui.Dump();
  }
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "test.vek"}));
}

}  // namespace
}  // namespace vektest
