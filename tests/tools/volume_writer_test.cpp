/*
 * Checks how volume names are made and how archive blocks are laid out across volumes.
 * FirstVolumeName turns the target into the first volume's name, and NextVolumeName advances a
 * name in place. It covers two styles: part-numbered names and the older numbered extensions. When
 * building a self-extractor, the first volume is an .exe. PlanVolumes takes blocks of header bytes
 * plus data, a volume size, and the bytes reserved at the start of the first volume and of later
 * volumes. For each volume it returns the pieces of blocks that volume holds, and it cuts only
 * blocks marked splittable.
 */
#include "vekpack/volume_writer.h"

#include <gtest/gtest.h>

using namespace vekpack;

namespace {

TEST(VolumeNames, FirstAndFollowing) {
  struct Case {
    const char* target;
    bool oldNaming, sfx;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"out/a.vek", false, false, {"out/a.part1.vek", "out/a.part2.vek", "out/a.part3.vek"}},
      // The self-extractor is the first volume; the reader looks for .vek next.
      {"setup.exe", false, true, {"setup.part1.exe", "setup.part2.vek"}},
      {"setup.part1.exe", false, true, {"setup.part1.exe", "setup.part2.vek"}},
      {"v1.2/setup", false, true, {"v1.2/setup.part1.exe", "v1.2/setup.part2.vek"}},
      {"a.Part08.vek", false, false, {"a.Part08.vek", "a.Part09.vek", "a.Part10.vek"}},
      {"a.vek", true, false, {"a.vek", "a.v00", "a.v01"}},
      {"setup.exe", true, true, {"setup.exe", "setup.v00"}},
  };
  for (const Case& c : cases) {
    std::string name = FirstVolumeName(c.target, c.oldNaming, c.sfx);
    for (size_t i = 0; i < c.names.size(); i++) {
      // The first name comes from FirstVolumeName, and each later one from NextVolumeName applied
      // to the previous name.
      if (i > 0) {
        ASSERT_TRUE(NextVolumeName(&name, c.oldNaming));
      }
      EXPECT_EQ(name, c.names[i]) << c.target << " volume " << i + 1;
    }
  }
  // Part numbers gain a digit when they need one, and the old style goes from .v99 to .w00.
  std::string name = "a.part9.vek";
  ASSERT_TRUE(NextVolumeName(&name, false));
  EXPECT_EQ(name, "a.part10.vek");
  name = "a.v99";
  ASSERT_TRUE(NextVolumeName(&name, true));
  EXPECT_EQ(name, "a.w00");
  // A 1024-character name gets no next name.
  name = std::string(1020, 'x') + ".vek";
  EXPECT_FALSE(NextVolumeName(&name, false));
}

// Only the header's length matters to the plan. The label names the block in error messages, which
// TooSmall searches for.
SplitBlock Block(size_t header, uint64_t data, bool file = true) {
  SplitBlock b;
  b.header.assign(header, 0);
  b.dataSize = data;
  b.splittable = file;
  b.label = file ? "file" : "the STM sub-block";
  return b;
}

// Volumes of 100 bytes: 20 bytes of start, 13 of end, 67 for blocks.
TEST(VolumePlan, PlacesAndSplits) {
  struct Case {
    const char* what;
    std::vector<SplitBlock> blocks;
    // per volume: (block, offset, size, flags)
    std::vector<std::vector<VolumePiece>> want;
  };
  // Case two traced: volume 1 holds 10+5, then a 30-byte header with 22 data bytes (15+30+22 =
  // 67). Volume 2 repeats the header with 37 data bytes. Volume 3 holds the header with the last
  // 11, then 10+1. The flags read 2 on the first piece, 3 on the middle one and 1 on the last.
  const Case cases[] = {
      {"an entry ends exactly at the volume's end",
       {Block(40, 27), Block(40, 5)},
       {{{0, 0, 27, 0}}, {{1, 0, 5, 0}}}},
      {"an entry across three volumes",
       {Block(10, 5), Block(30, 70), Block(10, 1)},
       {{{0, 0, 5, 0}, {1, 0, 22, 2}}, {{1, 22, 37, 3}}, {{1, 59, 11, 1}, {2, 0, 1, 0}}}},
      {"a header that leaves no room for data starts the next volume",
       {Block(30, 7), Block(30, 9)},
       {{{0, 0, 7, 0}}, {{1, 0, 9, 0}}}},
      {"a sub-block is not cut but moved on",
       {Block(30, 10), Block(30, 20, false)},
       {{{0, 0, 10, 0}}, {{1, 0, 20, 0}}}},
      {"empty entries fill the volume", {Block(67, 0), Block(60, 0)}, {{{0, 0, 0, 0}}, {{1, 0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<VolumePiece>> plan;
    std::string error;
    // Arguments: volume size 100, then 20 bytes of start in the first volume and 20 in each later
    // one.
    ASSERT_TRUE(PlanVolumes(c.blocks, 100, 20, 20, &plan, &error)) << c.what << ": " << error;
    ASSERT_EQ(plan.size(), c.want.size()) << c.what;
    for (size_t v = 0; v < plan.size(); v++) {
      ASSERT_EQ(plan[v].size(), c.want[v].size()) << c.what << " volume " << v;
      for (size_t i = 0; i < plan[v].size(); i++) {
        const VolumePiece& got = plan[v][i];
        const VolumePiece& want = c.want[v][i];
        EXPECT_EQ(got.block, want.block) << c.what;
        EXPECT_EQ(got.offset, want.offset) << c.what;
        EXPECT_EQ(got.size, want.size) << c.what;
        EXPECT_EQ(got.partFlags, want.partFlags) << c.what;
      }
    }
  }
}

TEST(VolumePlan, TooSmall) {
  std::vector<std::vector<VolumePiece>> plan;
  std::string error;
  // The first volume also holds the stub.
  EXPECT_FALSE(PlanVolumes({Block(30, 10)}, 100, 90, 20, &plan, &error));
  EXPECT_NE(error.find("too small"), std::string::npos);
  // A file header needs room for itself and one byte of data.
  EXPECT_FALSE(PlanVolumes({Block(67, 1)}, 100, 20, 20, &plan, &error));
  EXPECT_NE(error.find("file"), std::string::npos);
  // An unsplittable block of 30+38 = 68 is refused, while 30+37 = 67 just fits.
  EXPECT_FALSE(PlanVolumes({Block(30, 38, false)}, 100, 20, 20, &plan, &error));
  EXPECT_NE(error.find("STM"), std::string::npos);
  EXPECT_TRUE(PlanVolumes({Block(30, 37, false)}, 100, 20, 20, &plan, &error));
}

}  // namespace
