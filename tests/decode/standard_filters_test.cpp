#include "decode/standard_filters.h"

#include <gtest/gtest.h>

#include <vector>

#include "decode/filter_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a standard filter the way the machine does: block at 0, R4 = N,
// the global words preset to (N, 0); returns the output it reports.
struct Native {
  Native() { memory.assign(vm::kMemorySize + vm::kMemorySpare, 0); }
  Bytes Run(int kind, const Bytes& block, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t position = 0) {
    return Run(kind, block.data(), uint32_t(block.size()), r0, r1, position);
  }
  Bytes Run(int kind, const uint8_t* block, uint32_t n, uint32_t r0, uint32_t r1, uint32_t position) {
    memcpy(memory.data(), block, n);
    uint32_t regs[8] = {r0, r1, 0, vm::kGlobalAddress, n, 0, position, vm::kMemorySize};
    vm::Store32(&memory[vm::kGlobalAddress + vm::kGlobalOutputSize], n);
    vm::Store32(&memory[vm::kGlobalAddress + vm::kGlobalOutputAddress], 0);
    RunStandardFilter(kind, memory.data(), regs);
    outputAddress = vm::Load32(&memory[vm::kGlobalAddress + vm::kGlobalOutputAddress]);
    uint32_t size = vm::Load32(&memory[vm::kGlobalAddress + vm::kGlobalOutputSize]);
    return Bytes(memory.begin() + outputAddress, memory.begin() + outputAddress + size);
  }
  Bytes memory;
  uint32_t outputAddress = 0;
};

TEST(StandardFilters, X86CallTranslation) {
  Native m;
  // At file position 0 the call's address bytes sit at offset 1: 0 - 1.
  EXPECT_EQ(m.Run(kX86Calls, {0xe8, 0, 0, 0, 0, 0x90}), (Bytes{0xe8, 0xff, 0xff, 0xff, 0xff, 0x90}));
  // The file position counts: 0x1000 + 1.
  EXPECT_EQ(m.Run(kX86Calls, {0xe8, 0x10, 0x20, 0, 0, 0x90}, 0, 0, 0x1000),
            (Bytes{0xe8, 0x0f, 0x10, 0, 0, 0x90}));
  // Negative words whose sum with the offset is not negative gain 2^24.
  EXPECT_EQ(m.Run(kX86Calls, {0x90, 0xe8, 0xfe, 0xff, 0xff, 0xff, 0x90}),
            (Bytes{0x90, 0xe8, 0xfe, 0xff, 0xff, 0x00, 0x90}));
  // ...others stay, as do words of 2^24 and more.
  EXPECT_EQ(m.Run(kX86Calls, {0x90, 0xe8, 0xf0, 0xff, 0xff, 0xff, 0x90}),
            (Bytes{0x90, 0xe8, 0xf0, 0xff, 0xff, 0xff, 0x90}));
  EXPECT_EQ(m.Run(kX86Calls, {0xe8, 0, 0, 0, 1, 0x90}), (Bytes{0xe8, 0, 0, 0, 1, 0x90}));
  // E9 only for the call+jump kind.
  EXPECT_EQ(m.Run(kX86Calls, {0xe9, 0, 0, 0, 0, 0x90}), (Bytes{0xe9, 0, 0, 0, 0, 0x90}));
  EXPECT_EQ(m.Run(kX86CallsJumps, {0xe9, 0, 0, 0, 0, 0x90}), (Bytes{0xe9, 0xff, 0xff, 0xff, 0xff, 0x90}));
  // The four address bytes are skipped, even when they hold E8.
  EXPECT_EQ(m.Run(kX86Calls, {0xe8, 0xe8, 0, 0, 0, 0x90, 0x90}), (Bytes{0xe8, 0xe7, 0, 0, 0, 0x90, 0x90}));
  // An opcode at N - 5 is translated; from N - 4 on nothing is looked at.
  Bytes tail = {0x90, 0x90, 0xe8, 1, 0, 0, 0};
  EXPECT_EQ(m.Run(kX86Calls, tail), (Bytes{0x90, 0x90, 0xe8, 0xfe, 0xff, 0xff, 0xff}));
  Bytes late = {0x90, 0x90, 0x90, 0xe8, 1, 0, 0};
  EXPECT_EQ(m.Run(kX86Calls, late), late);
  EXPECT_EQ(m.Run(kX86Calls, {0xe8, 0, 0, 0}), (Bytes{0xe8, 0, 0, 0}));
}

TEST(StandardFilters, Ia64BranchesCountEveryBundle) {
  Native m;
  // Bundle 1 has template 0x10 (slot 2 may branch) and opcode 5 there;
  // bundle 0 (template 0) is skipped but counted.
  Bytes block(16 * 2 + 22, 0);
  uint8_t* bundle = &block[16];
  bundle[0] = 0x10;
  auto setField = [&](uint32_t bit, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; i++) {
      uint32_t k = bit + i;
      if ((value >> i) & 1) bundle[k / 8] |= uint8_t(1 << (k % 8));
    }
  };
  uint32_t q = 41 * 2 + 5;
  setField(q + 37, 4, 5);
  setField(q + 13, 20, 0x12345);
  Bytes out = m.Run(kIa64Branches, block, 0, 0, 0x100);  // bundle number 0x10 + 1
  Bytes expected = block;
  std::fill(expected.begin() + 16, expected.begin() + 32, 0);
  bundle = &expected[16];
  bundle[0] = 0x10;
  setField(q + 37, 4, 5);
  setField(q + 13, 20, 0x12345 - 0x11);
  EXPECT_EQ(out, expected);
  // Blocks of 21 bytes or less are left alone.
  Bytes small(block.begin() + 16, block.begin() + 37);
  EXPECT_EQ(m.Run(kIa64Branches, small), small);
}

TEST(StandardFilters, DeltaInterleavesChannels) {
  Native m;
  EXPECT_EQ(m.Run(kDelta, {1, 2, 3, 4, 5, 6}, 2), (Bytes{0xff, 0xfc, 0xfd, 0xf7, 0xfa, 0xf1}));
  EXPECT_EQ(m.outputAddress, 6u);
  // Channels need not divide the length; extra channels get nothing.
  EXPECT_EQ(m.Run(kDelta, {1, 1, 1, 2, 2}, 3), (Bytes{0xff, 0xff, 0xfe, 0xfe, 0xfd}));
  EXPECT_EQ(m.Run(kDelta, {1, 2}, 0xffffffff), (Bytes{0xff, 0xfe}));
}

TEST(StandardFilters, UpperCaseEscapes) {
  Native m;
  EXPECT_EQ(m.Run(kUpperCaseEscape, {2, 'a', 'b', 2, 2, 'c'}), (Bytes{'A', 'b', 2, 'c'}));
  // A final 2 takes the byte at N, by then the first output byte.
  EXPECT_EQ(m.Run(kUpperCaseEscape, {'x', 2}), (Bytes{'x', 'x' - 32}));
}

TEST(StandardFilters, ColourPredictUsesTheRowAbove) {
  Native m;
  // Width 6 (two pixels a row), two rows. First row: left neighbours only.
  Bytes in = {10, 20, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes out = m.Run(kColourPredict, in, 6, 0);
  ASSERT_EQ(out.size(), 12u);
  // Recompute the prediction by hand for colour 0: positions 0, 3, 6, 9.
  Bytes d(12);
  uint32_t order[3][4] = {{0, 3, 6, 9}, {1, 4, 7, 10}, {2, 5, 8, 11}};
  size_t src = 0;
  for (auto& positions : order) {
    int prev = 0;
    for (uint32_t i : positions) {
      int predicted = prev;
      if (i >= 6) {  // i - 3 >= 3
        int up = d[i - 3], upLeft = d[i - 6];
        int p = prev + up - upLeft;
        int pa = abs(p - prev), pb = abs(p - up), pc = abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft;
      }
      prev = (predicted - in[src++]) & 0xff;
      d[i] = uint8_t(prev);
    }
  }
  for (uint32_t i = 0; i + 2 < 12; i += 3) {
    d[i] = uint8_t(d[i] + d[i + 1]);
    d[i + 2] = uint8_t(d[i + 2] + d[i + 1]);
  }
  EXPECT_EQ(out, d);
  // A width below one pixel is corrupt: no transform, output still at N.
  m.memory.assign(m.memory.size(), 0x77);
  EXPECT_EQ(m.Run(kColourPredict, in, 2, 0), Bytes(12, 0x77));
}

TEST(StandardFilters, AudioPredictAdaptsAfterTheFirstByte) {
  Native m;
  // One channel: the first output is 0 - in, with all coefficients 0.
  Bytes out = m.Run(kAudioPredict, {5, 0, 0}, 1);
  EXPECT_EQ(out[0], uint8_t(0 - 5));
  // Two channels interleave like delta.
  Bytes two = m.Run(kAudioPredict, {1, 2, 3, 4}, 2);
  EXPECT_EQ(two[0], uint8_t(-1));
  EXPECT_EQ(two[1], uint8_t(-3));
}

TEST(StandardFilters, SizeLimits) {
  Native m;
  Bytes big(0x1e000, 2);
  // Kinds 4 to 6 report their output at N but do not transform; kind 7
  // leaves the block as it is; the in-place kinds work below 0x3c000.
  for (int kind : {kColourPredict, kAudioPredict, kDelta}) {
    m.memory.assign(m.memory.size(), 0x55);
    Bytes out = m.Run(kind, big, 1, 0);
    EXPECT_EQ(m.outputAddress, 0x1e000u);
    EXPECT_EQ(out, Bytes(0x1e000, 0x55)) << kind;
  }
  EXPECT_EQ(m.Run(kUpperCaseEscape, big), big);
  Bytes smaller(0x1dfff, 0);
  EXPECT_EQ(m.Run(kDelta, smaller, 1), Bytes(0x1dfff, 0));
  Bytes huge(0x3c000, 0);
  huge[0] = 0xe8;
  EXPECT_EQ(m.Run(kX86Calls, huge), huge);
  huge.pop_back();
  EXPECT_EQ(m.Run(kX86Calls, huge)[1], 0xff);
}

}  // namespace
