// Filters on the packing side: every mode's forward transform, records and
// compressed stream decode back to the original, also in solid runs, with
// chained filters and small blocks.
#include "vekpack/filter_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "vekpack/lz_encoder.h"
#include "vekpack/ppm_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vekpack::FilterOptions;

Bytes Decode(LzDecoder& decoder, DataPipe& pipe, const Bytes& packed, size_t size, bool solid) {
  Bytes out(size + 0x50000);
  pipe.Reset();
  pipe.showProgress = false;
  pipe.SetMemoryInput(packed.data(), packed.size());
  pipe.SetMemoryOutput(out.data(), out.size());
  decoder.SetDestSize(size);
  decoder.Decode(29, solid);
  out.resize(out.size() - pipe.memoryRemaining);
  return out;
}

Bytes Sample(int kind, size_t n) {
  std::mt19937 random(uint32_t(kind + 1));
  Bytes d(n);
  for (size_t i = 0; i < n; i++) {
    uint32_t r = random();
    d[i] = kind == 0 ? uint8_t(r % 3 == 0 ? 0xe8 : r >> 8) : uint8_t(std::sin(double(i) / 7) * 60 + (r % 5) + 'A');
  }
  return d;
}

// Words of a small vocabulary, few capitalised: text that PPM packs
// better and that still looks like text after the case filter.
Bytes Words(size_t n, int seed) {
  static const char* const kWords[] = {"The",   "filter", "block", "window", "decoder", "of",     "and",   "a",
                                       "code",  "record", "into",  "ppm",    "model",   "is",     "byte",  "\n",
                                       "table", "length", "start", "number", "memory",  "global", "data",  "run",
                                       "step",  "budget", "jump",  "stack",  "flag",    "sign",   "carry", "zero"};
  std::mt19937 random(uint32_t(seed + 7));
  Bytes d;
  while (d.size() < n) {
    const char* w = kWords[random() % 32];
    d.insert(d.end(), w, w + strlen(w));
    d.push_back(' ');
  }
  d.resize(n);
  return d;
}

TEST(FilterEncoder, EveryModeDecodesBack) {
  using Mode = FilterOptions::Mode;
  struct Case {
    const char* mode;
    bool chain;
    uint32_t maxBlock;
    bool reset;
  };
  const Case cases[] = {
      // Random data has call addresses no translation reaches: small
      // blocks, so that most of them still take the filter.
      {"x86", false, 4096, false},   {"e8e9", true, 4096, true},     {"ia64", false, 0, false},
      {"delta:3", false, 0, false},  {"delta", true, 4096, false},   {"text", false, 0, true},
      {"xor:90", false, 10000, false}, {"reverse", false, 20000, true}, {"sum", false, 0, false},
      {"table", false, 7000, false},
  };
  for (const Case& c : cases) {
    FilterOptions o;
    ASSERT_TRUE(vekpack::ParseFilterMode(c.mode, &o)) << c.mode;
    o.chain = c.chain;
    o.maxBlock = c.maxBlock;
    o.resetEachFile = c.reset;
    const Mode mode = o.mode;
    LzEncoder encoder;
    DataPipe pipe;
    LzDecoder decoder(&pipe);
    // Two files of one solid run: the filters carry over.
    for (int file = 0; file < 2; file++) {
      Bytes data = Sample(file, 70000 + size_t(file) * 300000);
      auto blocks = vekpack::PlanFilters(data.data(), data.size(), o);
      ASSERT_FALSE(blocks.empty());
      Bytes transformed;
      std::vector<vekpack::FilterRecordPlan> records;
      ASSERT_TRUE(vekpack::ApplyFilters(data.data(), data.size(), blocks, o, &transformed, &records))
          << c.mode;
      EXPECT_EQ(records[0].reset, c.reset) << c.mode;
      Bytes packed = encoder.CompressWithFilters(transformed.data(), transformed.size(), file > 0, records);
      EXPECT_TRUE(Decode(decoder, pipe, packed, data.size(), file > 0) == data) << c.mode << " file " << file;
    }
    EXPECT_GT(encoder.Stats().filterRecords, 0u) << int(mode);
  }
}

// In a PE image only the code sections are translated.
TEST(FilterEncoder, X86BlocksCoverTheCodeSectionsOnly) {
  Bytes image(0x30000, 0x90);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) image[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::fill(image.begin(), image.begin() + 0x400, 0);
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3c, 0x80);
  memcpy(image.data() + 0x80, "PE\0\0", 4);
  image[0x84] = 0x4c;  // i386
  image[0x85] = 0x01;
  image[0x86] = 3;     // sections
  image[0x94] = 0;     // no optional header
  struct Section {
    uint32_t at, size, flags;
  };
  const Section sections[] = {{0x400, 0x8000, 0x60000020}, {0x8400, 0x10000, 0xc0000040}, {0x18400, 0x5000, 0x20000000}};
  for (int i = 0; i < 3; i++) {
    size_t h = 0x98 + 40 * size_t(i);
    put32(h + 16, sections[i].size);
    put32(h + 20, sections[i].at);
    put32(h + 36, sections[i].flags);
  }
  FilterOptions o;
  o.maxBlock = 0x6000;
  auto blocks = vekpack::PlanFilters(image.data(), image.size(), o);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].start, 0x400u);
  EXPECT_EQ(blocks[0].length, 0x6000u);
  EXPECT_EQ(blocks[1].start, 0x6400u);
  EXPECT_EQ(blocks[1].length, 0x2000u);
  EXPECT_EQ(blocks[2].start, 0x18400u);
  EXPECT_EQ(blocks[2].length, 0x5000u);
  for (const auto& b : blocks) EXPECT_EQ(b.kind, 1);
}

// Records inside PPM blocks (escape command 3), alone and mixed with LZ
// blocks inside files: one filter numbering across both kinds and across
// the files of a solid run.
TEST(FilterEncoder, RecordsInPpmBlocks) {
  using Mode = FilterOptions::Mode;
  struct Case {
    Mode mode;
    size_t segment;  // 0: every file all PPM
    bool chain;
  };
  const Case cases[] = {{Mode::Text, 0, false}, {Mode::Delta, 0, true}, {Mode::Text, 30000, false},
                        {Mode::Text, 17000, false}};
  for (const Case& c : cases) {
    FilterOptions o;
    o.mode = c.mode;
    o.channels = 2;
    o.chain = c.chain;
    o.maxBlock = 9000;
    PpmOptions ppm;
    ppm.use = c.segment == 0 ? PpmOptions::Use::Always : PpmOptions::Use::Auto;
    ppm.segmentSize = c.segment;
    ppm.order = 4;
    ppm.heapMiB = 2;
    MixedEncoder encoder(LzOptions(), ppm);
    DataPipe pipe;
    LzDecoder decoder(&pipe);
    for (int file = 0; file < 3; file++) {
      // Text, then binary-looking data, so that segments switch kinds.
      Bytes data = Words(50000, file);
      Bytes binary = Sample(0, 30000 + size_t(file) * 5000);
      data.insert(data.end(), binary.begin(), binary.end());
      auto blocks = vekpack::PlanFilters(data.data(), data.size(), o);
      Bytes transformed;
      std::vector<vekpack::FilterRecordPlan> records;
      ASSERT_TRUE(vekpack::ApplyFilters(data.data(), data.size(), blocks, o, &transformed, &records));
      const bool solid = file != 1;  // a fresh start in the middle
      Bytes packed = encoder.CompressWithFilters(transformed.data(), transformed.size(), solid, records);
      EXPECT_TRUE(Decode(decoder, pipe, packed, data.size(), solid && file > 0) == data)
          << "mode " << int(c.mode) << " segment " << c.segment << " file " << file;
    }
    EXPECT_GT(encoder.Stats().filterRecords, 0u) << "segment " << c.segment;
    if (c.segment != 0) {
      EXPECT_GT(encoder.LzStatistics().filterRecords, 0u) << "segment " << c.segment;
    }
  }
}

}  // namespace
