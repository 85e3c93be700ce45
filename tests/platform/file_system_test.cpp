/*
 * Exercises the file-system layer against a real scratch folder: making one folder or a whole
 * tree, listing a folder through FileFinder, looking up a single entry, reading and changing
 * attributes, deleting, and setting times. Each test gets a fresh ScratchDir from the fixture, and
 * its '/' operator joins names with a backslash, so every path is built the Windows way and both
 * backends must accept it. The List helper drains a finder and sorts the names, so results compare
 * the same whatever order the system returns them in. Most calls take a narrow and a wide name,
 * with nullptr for the form not used.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform_test_util.h"

namespace {

class FileSystemTest : public testing::Test {
 protected:
  // Runs one listing to the end: SetPattern starts it, and NextMatch fills entry until it returns
  // false. Names are sorted before they are returned because listing order is up to the system.
  // When entries is given, it keeps the unsorted order with full details.
  std::vector<std::string> List(const std::string& mask, std::vector<FoundEntry>* entries = nullptr) {
    FileFinder finder;
    finder.SetPattern(mask.c_str());
    std::vector<std::string> names;
    FoundEntry entry;
    while (finder.NextMatch(&entry)) {
      names.push_back(entry.name);
      if (entries) entries->push_back(entry);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Created by the fixture's constructor and removed with everything in it when the test ends, so
  // no test sees another test's files.
  ScratchDir dir;
};

TEST_F(FileSystemTest, CreateDirResults) {
  std::string a = dir / "a";
  // CreateDir reports 0 when it made the folder, 1 when the name is already taken (by a folder or,
  // as below, by a file), and 2 when a folder above it is missing.
  EXPECT_EQ(CreateDir(a.c_str(), nullptr, 0), 0);
  EXPECT_TRUE(IsDirAttr(GetAttributes(a.c_str(), nullptr)));
  EXPECT_EQ(CreateDir(a.c_str(), nullptr, 0), 1);  // exists
  std::string deep = dir / "missing\\b";
  EXPECT_EQ(CreateDir(deep.c_str(), nullptr, 0), 2);  // a folder above is missing
  std::string file = dir / "file";
  WriteWhole(file, "x");
  EXPECT_EQ(CreateDir(file.c_str(), nullptr, 0), 1);
  // With a null narrow name the wide name alone is used; the result is then checked through the
  // narrow form of the same path.
  EXPECT_EQ(CreateDir(nullptr, Wide((dir / "w").c_str()).c_str(), 0), 0);
  EXPECT_TRUE(NameExists((dir / "w").c_str(), nullptr));
}

TEST_F(FileSystemTest, MakeFolderTree) {
  std::string full = dir / "t1\\a\\b\\c";
  // With false as the last argument every component becomes a folder, c included.
  MakeFolderTree(full.c_str(), nullptr, false);
  EXPECT_TRUE(IsDirAttr(GetAttributes(full.c_str(), nullptr)));

  std::string skipped = dir / "t2\\a\\b\\file.txt";
  // With true the last component is taken as a file name: the folders above it are made, but
  // file.txt is not created.
  MakeFolderTree(skipped.c_str(), nullptr, true);
  EXPECT_TRUE(IsDirAttr(GetAttributes((dir / "t2\\a\\b").c_str(), nullptr)));
  EXPECT_FALSE(NameExists(skipped.c_str(), nullptr));

  std::string trailing = dir / "t3\\x\\";
  MakeFolderTree(trailing.c_str(), nullptr, true);  // the walk itself makes x
  EXPECT_TRUE(IsDirAttr(GetAttributes((dir / "t3\\x").c_str(), nullptr)));

  // Forward slashes split components as well; the check below looks up the same tree with
  // backslashes.
  std::string slashes = dir / "t4/p/q";
  MakeFolderTree(slashes.c_str(), nullptr, false);
  EXPECT_TRUE(IsDirAttr(GetAttributes((dir / "t4\\p\\q").c_str(), nullptr)));

  // Wide names, with characters outside the ANSI code page of Windows.
  std::string utf8 = dir / "t5\\\xE6\x97\xA5\\\xE6\x9C\xAC";
  std::u16string wide = Wide(utf8.c_str());
  char narrow[kNameSize];
  WideToNarrow(wide.c_str(), narrow, sizeof(narrow));
  // Both forms of the name are passed, the narrow one being the ANSI conversion of the wide one;
  // the check through Exists(utf8) shows that the tree carries the real characters.
  MakeFolderTree(narrow, wide.c_str(), false);
  EXPECT_TRUE(IsDirAttr(GetAttributes(nullptr, wide.c_str())));
  EXPECT_TRUE(Exists(utf8));
}

TEST_F(FileSystemTest, ListingNeverYieldsDotEntries) {
  WriteWhole(dir / "one.txt", "1");
  WriteWhole(dir / "TWO.TXT", "22");
  WriteWhole(dir / "three.doc", "333");
  CreateDir((dir / "sub").c_str(), nullptr, 0);
  std::vector<FoundEntry> entries;
  // The mask ending in * lists every entry of the folder, and each entry name comes back as a full
  // path, as the expected list shows.
  std::vector<std::string> all = List(dir / "*", &entries);
  std::vector<std::string> expected = {dir / "TWO.TXT", dir / "one.txt", dir / "sub", dir / "three.doc"};
  // Sorted with the same byte order that List uses, so the uppercase TWO.TXT comes before the
  // lowercase names.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  for (const FoundEntry& e : entries) {
    std::string part = NamePart(e.name);
    EXPECT_EQ(e.isDir, part == "sub") << part;
    EXPECT_EQ(e.wideName[0], 0) << part;  // plain ASCII: the ANSI name serves
#ifndef _WIN32
    EXPECT_EQ(e.shortName[0], 0);  // no 8.3 names here
#endif
    if (part == "three.doc") {
      EXPECT_EQ(e.size, 3u);
      EXPECT_FALSE(e.attributes & kAttrDirectory);
      EXPECT_NE(e.mtime.year, 0u);
      // dosTime is the packed DOS form of mtime, so the two have to agree.
      EXPECT_EQ(e.dosTime, DateTimeToDos(e.mtime));
    }
  }
  // Case does not matter in patterns, as on Windows.
  EXPECT_EQ(List(dir / "*.txt"), (std::vector<std::string>{dir / "TWO.TXT", dir / "one.txt"}));
  // t* matches TWO.TXT and three.doc but not the folder sub, which again shows that matching
  // ignores case.
  EXPECT_EQ(List(dir / "t*"), (std::vector<std::string>{dir / "TWO.TXT", dir / "three.doc"}));
  EXPECT_TRUE(List(dir / "*.none").empty());
  // A pattern inside a folder that does not exist gives an empty listing, not an error.
  EXPECT_TRUE(List(dir / "nofolder\\*").empty());
  // The listing of an empty folder has only "." and "..", which never show.
  EXPECT_TRUE(List(dir / "sub\\*").empty());
}

TEST_F(FileSystemTest, FinderDetails) {
  FileFinder empty;
  FoundEntry entry;
  // A finder that never got a pattern has nothing to list.
  EXPECT_FALSE(empty.NextMatch(&entry));

  std::string utf8 = dir / "caf\xC3\xA9\xE6\x97\xA5.txt";
  std::u16string wide = Wide(utf8.c_str());
  FileHandle f;
  char narrow[kNameSize];
  WideToNarrow(wide.c_str(), narrow, sizeof(narrow));
  // Created through FileHandle with both name forms, so the listing below sees one entry whose
  // wide name has to come back exactly.
  ASSERT_TRUE(f.Create(narrow, wide.c_str()));
  f.Close();
  std::vector<FoundEntry> entries;
  List(dir / "*", &entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::u16string(entries[0].wideName), wide);  // kept: not plain ASCII

  // A new pattern starts a new listing.
  WriteWhole(dir / "b.dat", "");
  FileFinder finder;
  finder.SetPattern((dir / "*.dat").c_str());
  ASSERT_TRUE(finder.NextMatch(&entry));
  EXPECT_EQ(std::string(entry.name), dir / "b.dat");
  EXPECT_FALSE(finder.NextMatch(&entry));
  // Clears any wide mask left by the first pattern, so that the second listing is driven by the
  // narrow mask passed to SetPattern.
  finder.wideMask[0] = 0;
  finder.SetPattern((dir / "b.*").c_str());
  ASSERT_TRUE(finder.NextMatch(&entry));
  EXPECT_EQ(std::string(entry.name), dir / "b.dat");
}

TEST_F(FileSystemTest, LookUpOne) {
  std::string file = dir / "look.bin";
  WriteWhole(file, "12345");
  FoundEntry entry;
  // LookUpOne fills one entry for an exact name, and entry.name keeps the path as it was given.
  ASSERT_TRUE(LookUpOne(file.c_str(), nullptr, &entry));
  EXPECT_EQ(std::string(entry.name), file);
  EXPECT_EQ(entry.size, 5u);
  EXPECT_FALSE(entry.isDir);
  // Wildcards are refused, not matched, even when exactly one entry would fit, as look.* and
  // lo?k.bin show.
  EXPECT_FALSE(LookUpOne((dir / "look.*").c_str(), nullptr, &entry));
  EXPECT_FALSE(LookUpOne((dir / "lo?k.bin").c_str(), nullptr, &entry));
  EXPECT_FALSE(LookUpOne((dir / "absent").c_str(), nullptr, &entry));
  EXPECT_FALSE(LookUpOne("", nullptr, &entry));
  // A folder can be looked up too, and it is reported with isDir set.
  ASSERT_TRUE(LookUpOne(dir.Path().c_str(), nullptr, &entry));
  EXPECT_TRUE(entry.isDir);
  ASSERT_TRUE(LookUpOne(nullptr, Wide(file.c_str()).c_str(), &entry));
  EXPECT_EQ(std::string(entry.name), file);
}

TEST_F(FileSystemTest, AttributesAndDeletion) {
  std::string file = dir / "attr.bin";
  // For a missing name GetAttributes returns kInvalidAttributes, which IsDirAttr must not read as
  // a folder.
  EXPECT_EQ(GetAttributes(file.c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(NameExists(file.c_str(), nullptr));
  EXPECT_FALSE(IsDirAttr(kInvalidAttributes));
  WriteWhole(file, "x");
  uint32_t attributes = GetAttributes(file.c_str(), nullptr);
  EXPECT_NE(attributes, kInvalidAttributes);
  EXPECT_FALSE(attributes & (kAttrReadOnly | kAttrDirectory));
  EXPECT_TRUE(SetAttributes(file.c_str(), nullptr, kAttrReadOnly));
  EXPECT_TRUE(GetAttributes(file.c_str(), nullptr) & kAttrReadOnly);
  // ClearAttributes removes the read-only bit set just above.
  EXPECT_TRUE(ClearAttributes(file.c_str(), nullptr));
  EXPECT_FALSE(GetAttributes(file.c_str(), nullptr) & kAttrReadOnly);
  EXPECT_FALSE(SetAttributes((dir / "absent").c_str(), nullptr, 0));
  EXPECT_TRUE(DeleteByName(file.c_str(), nullptr));
  // A second delete fails because the file is already gone.
  EXPECT_FALSE(DeleteByName(file.c_str(), nullptr));
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(DeleteByName(dir.Path().c_str(), nullptr));  // folders are not files
}

TEST_F(FileSystemTest, SetFolderTimes) {
  std::string folder = dir / "timed";
  ASSERT_EQ(CreateDir(folder.c_str(), nullptr, 0), 0);
  DateTime mtime;
  mtime.year = 2005, mtime.month = 6, mtime.day = 7, mtime.hour = 8, mtime.minute = 9, mtime.second = 10;
  // A default DateTime is passed as the second time and nullptr as the third; only mtime is
  // checked afterwards.
  DateTime absent;
  SetFolderTimes(folder.c_str(), &mtime, &absent, nullptr);
  FoundEntry entry;
  ASSERT_TRUE(LookUpOne(folder.c_str(), nullptr, &entry));
  EXPECT_EQ(entry.mtime.year, 2005u);
  EXPECT_EQ(entry.mtime.month, 6u);
  EXPECT_EQ(entry.mtime.second, 10u);
  // A read-only file gets its times and keeps its attribute.
  std::string file = dir / "ro.bin";
  WriteWhole(file, "x");
  SetAttributes(file.c_str(), nullptr, kAttrReadOnly);
  // SetFolderTimes is applied here to a file, not to a folder.
  SetFolderTimes(file.c_str(), &mtime, nullptr, nullptr);
  ASSERT_TRUE(LookUpOne(file.c_str(), nullptr, &entry));
  EXPECT_EQ(entry.mtime.day, 7u);
  EXPECT_TRUE(entry.attributes & kAttrReadOnly);
  // Cleared before the fixture removes the scratch folder.
  ClearAttributes(file.c_str(), nullptr);
}

}  // namespace
