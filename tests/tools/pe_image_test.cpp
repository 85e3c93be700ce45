// The resource rewriter: the directory tree read back after writing, the
// rebuilt image's headers, and every image it must refuse.
#include "vekpack/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

#include "pe_test_image.h"

using namespace vekpack;
using namespace vekpack_test;

namespace {

// Sorting by type, name and language makes the comparison independent of the order in which the
// tree returns its entries.
std::vector<Resource> Sorted(std::vector<Resource> r) {
  std::sort(r.begin(), r.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  return r;
}

void ExpectSame(const std::vector<Resource>& a, const std::vector<Resource>& b) {
  std::vector<Resource> x = Sorted(a), y = Sorted(b);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); i++) {
    // The keys are compared with == inside EXPECT_TRUE, so a mismatch only reports the index.
    EXPECT_TRUE(x[i].type == y[i].type && x[i].name == y[i].name) << i;
    EXPECT_EQ(x[i].language, y[i].language) << i;
    EXPECT_EQ(x[i].codePage, y[i].codePage) << i;
    EXPECT_EQ(x[i].data, y[i].data) << i;
  }
}

TEST(ResourceTree, ReadsBackWhatItWrites) {
  std::vector<Resource> in = SampleResources();
  // Data entries in the tree hold addresses based on 0x5000, so the parser must be given the same
  // base.
  Bytes tree = BuildResourceTree(in, 0x5000);
  std::vector<Resource> out;
  std::string error;
  ASSERT_TRUE(ParseResourceTree(tree.data(), tree.size(), 0x5000, 0, &out, &error)) << error;
  ExpectSame(in, out);

  // The loader searches binarily: named entries first in code-unit order,
  // then ids ascending, at every level.
  auto entries = [&](size_t dir) {
    std::vector<uint32_t> names;
    // A directory has a 16-byte header with the named-entry count at +12 and the id count at +14;
    // 8-byte entries follow from +16, each starting with its name or id word.
    size_t count = Get16(tree, dir + 12) + Get16(tree, dir + 14);
    for (size_t i = 0; i < count; i++) names.push_back(Get32(tree, dir + 16 + 8 * i));
    return names;
  };
  // The sample holds types 5, 2, "RTL" and 24; sorting puts the named type first and then the ids
  // ascending.
  std::vector<uint32_t> types = entries(0);
  ASSERT_EQ(types.size(), 4u);
  // A set high bit marks the word as an offset to a name string rather than an id.
  EXPECT_TRUE(types[0] & 0x80000000u);  // "RTL" type name
  EXPECT_EQ(types[1], 2u);
  EXPECT_EQ(types[2], 5u);
  EXPECT_EQ(types[3], 24u);
  // Root entry 2 is type 5. Its second word is a subdirectory offset tagged with the high bit,
  // which is masked off here.
  size_t dialogs = Get32(tree, 16 + 8 * 2 + 4) & 0x7FFFFFFF;
  std::vector<uint32_t> names = entries(dialogs);
  ASSERT_EQ(names.size(), 3u);  // "LICENSEDLG", "STARTDLG", 7
  EXPECT_TRUE(names[0] & 0x80000000u);
  EXPECT_TRUE(names[1] & 0x80000000u);
  EXPECT_EQ(names[2], 7u);
  // Data starts on 8-byte boundaries.
  size_t leaf = Get32(tree, (Get32(tree, (Get32(tree, 20) & 0x7FFFFFFF) + 20) & 0x7FFFFFFF) + 20);
  EXPECT_EQ((Get32(tree, leaf) - 0x5000) % 8, 0u);
}

TEST(ResourceTree, RefusesDamagedTrees) {
  std::vector<Resource> in = SampleResources();
  const Bytes good = BuildResourceTree(in, 0x5000);
  uint32_t firstLeaf = 0;  // offset of the first data entry
  {
    // The same three-level walk, stopping at the offset of the first data entry.
    size_t typeDir = Get32(good, 16 + 4) & 0x7FFFFFFF;
    size_t nameDir = Get32(good, typeDir + 16 + 4) & 0x7FFFFFFF;
    firstLeaf = Get32(good, nameDir + 16 + 4);
  }
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    size_t size;  // 0: the whole tree
  };
  const Case cases[] = {
      {"root count past the end", [](Bytes& t) { Put16(t, 14, 0x4000); }, 0},
      {"subdirectory outside", [](Bytes& t) { Put32(t, 16 + 4, 0x80000000u | 0x7FFFFF00u); }, 0},
      {"data entry outside", [&](Bytes& t) {
         size_t typeDir = Get32(t, 16 + 4) & 0x7FFFFFFF;
         size_t nameDir = Get32(t, typeDir + 16 + 4) & 0x7FFFFFFF;
         Put32(t, nameDir + 16 + 4, uint32_t(t.size()) - 8);
       }, 0},
      {"data before the section", [&](Bytes& t) { Put32(t, firstLeaf, 0x4FF0); }, 0},
      {"data past the section", [&](Bytes& t) { Put32(t, firstLeaf + 4, uint32_t(t.size())); }, 0},
      {"data size wraps", [&](Bytes& t) { Put32(t, firstLeaf + 4, 0xFFFFFFF0u); }, 0},
      {"name past the end", [](Bytes& t) {
         // A name string starts with its length in 16-bit units, so a length of 0x7FFF runs past
         // the end.
         size_t nameAt = Get32(t, 16) & 0x7FFFFFFF;  // "RTL"
         Put16(t, nameAt, 0x7FFF);
       }, 0},
      {"empty name", [](Bytes& t) { Put16(t, Get32(t, 16) & 0x7FFFFFFF, 0); }, 0},
      {"data where a directory belongs", [](Bytes& t) { Put32(t, 16 + 4, Get32(t, 16 + 4) & 0x7FFFFFFF); }, 0},
      {"id above 65535", [](Bytes& t) { Put32(t, 16 + 8, 0x10002); }, 0},
      {"cut inside the root", [](Bytes&) {}, 20},
      {"a loop back to the root", [](Bytes& t) {
         size_t typeDir = Get32(t, 16 + 4) & 0x7FFFFFFF;
         // The type directory's first entry points back to offset 0, the root, as a subdirectory.
         Put32(t, typeDir + 16 + 4, 0x80000000u);
       }, 0},
      {"one entry twice", [](Bytes& t) {
         // The second type points at the first type's directory, as "RTL" again.
         Put32(t, 16 + 8, Get32(t, 16));
         Put32(t, 16 + 12, Get32(t, 16 + 4));
       }, 0},
  };
  for (const Case& c : cases) {
    Bytes t = good;
    c.damage(t);
    std::vector<Resource> out;
    std::string error;
    // A size of 0 in the case table means the whole damaged tree is parsed.
    EXPECT_FALSE(ParseResourceTree(t.data(), c.size ? c.size : t.size(), 0x5000, 0, &out, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// PeChecksum adds the 16-bit little-endian words, folds the carries back in, and adds the byte
// length. Example: 0xFFFF + 1 = 0x10000, which folds to 1, plus length 4 gives 5. The four bytes
// at the field offset count as zero, and offset 100 lies outside these inputs.
TEST(PeChecksum, FoldsCarriesAndAddsTheLength) {
  EXPECT_EQ(PeChecksum(Bytes{1, 0, 2, 0}, 100), 3u + 4u);
  EXPECT_EQ(PeChecksum(Bytes{0xFF, 0xFF, 1, 0}, 100), 1u + 4u);
  EXPECT_EQ(PeChecksum(Bytes{0xFF, 0xFF, 1, 0, 9, 9, 9, 9}, 4), 1u + 8u);  // the field counts as zero
  // An odd trailing byte is summed as a word with a zero high byte: 1 + 5 + length 3.
  EXPECT_EQ(PeChecksum(Bytes{1, 0, 5}, 100), 6u + 3u);                      // odd length
}

// The stub the linker wrote carries the linker's checksum: ours must agree.
TEST(PeChecksum, AgreesWithTheLinkerOnTheStub) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/build/win32/src/vek-sfx.exe", std::ios::binary);
  if (!in) GTEST_SKIP() << "the win32 stub is not built";
  Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The PE header offset is at 0x3C. Adding the 4-byte signature and the 20-byte file header
  // reaches the optional header, whose checksum sits 64 bytes in.
  size_t field = Get32(stub, 0x3C) + 24 + 64;
  // A stub with no checksum would give the comparison below nothing to check.
  ASSERT_NE(Get32(stub, field), 0u);
  EXPECT_EQ(PeChecksum(stub, field), Get32(stub, field));

  // Rewritten with its own resources it keeps them all, and a valid checksum.
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(ReadPeResources(stub, &resources, &error)) << error;
  Bytes copy;
  ASSERT_TRUE(ReplacePeResources(stub, resources, &copy, &error)) << error;
  std::vector<Resource> again;
  ASSERT_TRUE(ReadPeResources(copy, &again, &error)) << error;
  ExpectSame(resources, again);
  EXPECT_EQ(PeChecksum(copy, field), Get32(copy, field));
}

TEST(PeImage, ReplacesTheResourcesAndMovesTheRelocations) {
  // With a zero checksum field the rewriter must leave it zero; with a non-zero one it must
  // recompute it.
  for (bool withChecksum : {false, true}) {
    TestImage image = MakeTestImage(SampleResources(), withChecksum);
    std::vector<Resource> bigger = SampleResources();
    // A 9000-byte resource grows the tree past the old raw size, so the resource section must grow
    // and the relocations must move.
    bigger.push_back(Resource{ResourceKey::Id(2), ResourceKey::Id(102), 0x409, 0, Bytes(9000, 0xAB)});
    Bytes out;
    std::string error;
    ASSERT_TRUE(ReplacePeResources(image.bytes, bigger, &out, &error)) << error;

    std::vector<Resource> back;
    ASSERT_TRUE(ReadPeResources(out, &back, &error)) << error;
    ExpectSame(bigger, back);

    // Section headers are 40 bytes each (index 1 is .rsrc, index 2 is .reloc), with virtual size
    // at +8, address at +12, raw size at +16 and file offset at +20.
    const size_t opt = image.optional, rsrc = image.sectionTable + 40, reloc = image.sectionTable + 80;
    uint32_t rsrcVirtual = Get32(out, rsrc + 8), rsrcRaw = Get32(out, rsrc + 16);
    EXPECT_GT(rsrcVirtual, 9000u);
    // The raw size is rounded up to the 0x200 file alignment, so it is at least the virtual size.
    EXPECT_EQ(rsrcRaw % 0x200, 0u);
    EXPECT_GE(rsrcRaw, rsrcVirtual);
    // Data directory 2, the resource directory, keeps address 0x2000 and takes the new virtual
    // size as its size.
    EXPECT_EQ(Get32(out, opt + 96 + 8 * 2), 0x2000u);
    EXPECT_EQ(Get32(out, opt + 96 + 8 * 2 + 4), rsrcVirtual);
    // The relocations follow on the next page, in the file right after.
    uint32_t relocRva = Get32(out, reloc + 12);
    // Relocations start on the first page after the resources. For example, a virtual size of
    // 0x2500 ends at 0x4500, which rounds up to 0x5000.
    EXPECT_EQ(relocRva, (0x2000 + rsrcVirtual + 0xFFF) / 0x1000 * 0x1000);
    EXPECT_EQ(Get32(out, reloc + 20), Get32(out, rsrc + 20) + rsrcRaw);
    // Data directory 5, the base relocations, follows the move while its size stays the same.
    EXPECT_EQ(Get32(out, opt + 96 + 8 * 5), relocRva);
    EXPECT_EQ(Get32(out, opt + 96 + 8 * 5 + 4), Get32(image.bytes, opt + 96 + 8 * 5 + 4));
    EXPECT_EQ(Get32(out, opt + 56), relocRva + 0x1000);  // SizeOfImage
    // The initialised-data total changes by the difference between the old and new raw sizes of
    // the resource section.
    EXPECT_EQ(Get32(out, opt + 8),
              Get32(image.bytes, opt + 8) - Get32(image.bytes, rsrc + 16) + rsrcRaw);  // initialised data
    EXPECT_EQ(out.size(), size_t(Get32(out, reloc + 20)) + Get32(out, reloc + 16));  // no overlay
    // Code and relocations travel unchanged.
    EXPECT_TRUE(std::equal(image.bytes.begin() + 0x200, image.bytes.begin() + 0x400, out.begin() + 0x200));
    EXPECT_TRUE(std::equal(image.bytes.begin() + Get32(image.bytes, reloc + 20),
                           image.bytes.begin() + Get32(image.bytes, reloc + 20) + 0x200,
                           out.begin() + Get32(out, reloc + 20)));
    if (withChecksum) {
      EXPECT_EQ(Get32(out, image.checksumField), PeChecksum(out, image.checksumField));
    } else {
      EXPECT_EQ(Get32(out, image.checksumField), 0u);  // none before, none after
    }
  }
}

TEST(PeImage, RefusesWhatItDoesNotUnderstand) {
  struct Case {
    const char* what;
    const char* message;  // a piece of the error
    std::function<void(TestImage&)> damage;
  };
  // Each case breaks one thing and names a piece of the expected error. Some examples: +96 + 16 is
  // the resource directory, entry 4 is the certificate directory, a page address of 0x2000 in the
  // relocation block puts a fixup inside the resources, a block size of 3 is below the 8-byte
  // block header, and 0x400 + 14 is the root id count of the resource tree.
  const Case cases[] = {
      {"empty", "no MZ", [](TestImage& i) { i.bytes.clear(); }},
      {"not MZ", "no MZ", [](TestImage& i) { i.bytes[0] = 'X'; }},
      {"no PE signature", "no PE header", [](TestImage& i) { i.bytes[0x40] = 'N'; }},
      {"PE header past the end", "no PE header", [](TestImage& i) { Put32(i.bytes, 0x3C, 0x7FFFFFF0); }},
      {"64-bit magic", "64-bit", [](TestImage& i) { Put16(i.bytes, i.optional, 0x20B); }},
      {"x64 machine", "64-bit", [](TestImage& i) { Put16(i.bytes, 0x44, 0x8664); }},
      {"ARM machine", "not i386", [](TestImage& i) { Put16(i.bytes, 0x44, 0x1C0); }},
      {"section table cut", "section table", [](TestImage& i) { Put16(i.bytes, 0x46, 60); }},
      {"section past the end", "past the end", [](TestImage& i) { Put32(i.bytes, i.sectionTable + 16, 0x100000); }},
      {"overlay", "overlay", [](TestImage& i) { i.bytes.insert(i.bytes.end(), {'V', 'e', 'k', '!'}); }},
      {"no resources", "no resources", [](TestImage& i) { Put32(i.bytes, i.optional + 96 + 16 + 4, 0); }},
      {"resources inside a section", "section of its own",
       [](TestImage& i) { Put32(i.bytes, i.optional + 96 + 16, 0x2010); }},
      {"signed", "signed", [](TestImage& i) { Put32(i.bytes, i.optional + 96 + 8 * 4 + 4, 8); }},
      {"another section after the resources", "cannot be moved",
       [](TestImage& i) { Put32(i.bytes, i.optional + 96 + 8 * 5, 0); }},
      {"a relocation patches the resources", "relocation patches",
       [](TestImage& i) { Put32(i.bytes, i.relocData, 0x2000); }},
      {"relocation table damaged", "relocation table",
       [](TestImage& i) { Put32(i.bytes, i.relocData + 4, 3); }},
      {"TLS inside the resources", "data directory 9",
       [](TestImage& i) {
         // Data directory 9 is placed at the start of the resource section, 24 bytes long.
         Put32(i.bytes, i.optional + 96 + 8 * 9, 0x2000);
         Put32(i.bytes, i.optional + 96 + 8 * 9 + 4, 24);
       }},
      {"damaged resource tree", "resource", [](TestImage& i) { Put16(i.bytes, 0x400 + 14, 0x3000); }},
  };
  for (const Case& c : cases) {
    TestImage image = MakeTestImage(SampleResources(), true);
    c.damage(image);
    Bytes out;
    std::string error;
    EXPECT_FALSE(ReplacePeResources(image.bytes, SampleResources(), &out, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // A refused image must leave the output empty.
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

}  // namespace
