// PPM blocks: the model's fixed rules, the block header, every escape
// command of the decode loop, switches between LZ and PPM blocks, solid
// continuation and corrupt input. Streams come from the compressor's
// header-only PPM writer, so these run on every platform.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "../../tools/vekpack/ppm_block_writer.h"
#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "decode_harness.h"
#include "lz_stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Harness : DecodeHarness {
  Harness() : DecodeHarness(65536) {}
};

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Text(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* words[] = {"alpha ", "beta ", "gamma ", "\x02", "delta\n", "epsilon ", "\xff", "zeta "};
  Bytes data;
  while (data.size() < size) {
    if (random() % 9 == 0) {
      for (int i = random() % 30; i > 0; i--) data.push_back(static_cast<uint8_t>(random()));
    } else {
      const char* w = words[random() % 8];
      data.insert(data.end(), w, w + strlen(w));
    }
  }
  data.resize(size);
  return data;
}

// A PPM stream with the output it must give.
struct PpmScript {
  PpmScript(bool reset = true, int order = 6, int heapMiB = 1, int escape = -1) {
    w.StartBlock(&packed, reset, order, heapMiB, escape);
  }
  void Literals(const Bytes& data) {
    for (uint8_t b : data) w.Literal(b);
    out.insert(out.end(), data.begin(), data.end());
  }
  void Match(uint32_t distance, uint32_t length) {
    w.Match(distance, length);
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  }
  void Run(uint32_t length) {
    w.Run(length);
    out.insert(out.end(), length, out.back());
  }
  PpmBlockWriter w;
  Bytes packed;
  Bytes out;
};

// Records what the model asks of its coder and answers with chosen counts.
struct ScriptedCoder {
  uint32_t GetCount(uint32_t total) {
    totals.push_back(total);
    return next;
  }
  bool DecodeBinary(uint32_t size0) {
    totals.push_back(1u << 14);
    return next < size0;
  }
  void Decode(uint32_t lowCount, uint32_t highCount) {
    lows.push_back(lowCount);
    highs.push_back(highCount);
  }
  uint32_t next = 0;
  std::vector<uint32_t> totals, lows, highs;
};

TEST(PpmModel, FirstByteOfAFreshModel) {
  PpmModel model;
  ASSERT_TRUE(model.Start(1 << 20, 6));
  ScriptedCoder coder;
  coder.next = 'A';
  EXPECT_EQ(model.DecodeByte(coder), 'A');
  // The order-0 context: 256 symbols of frequency 1, total 257.
  ASSERT_EQ(coder.totals.size(), 1u);
  EXPECT_EQ(coder.totals[0], 257u);
  EXPECT_EQ(coder.lows[0], 65u);
  EXPECT_EQ(coder.highs[0], 66u);
  // A count at or beyond the total is corrupt data, and the model refuses
  // to go on until it is built afresh.
  coder.next = 100000;
  EXPECT_EQ(model.DecodeByte(coder), -1);
  EXPECT_FALSE(model.HasContext());
  coder.next = 0;
  EXPECT_EQ(model.DecodeByte(coder), -1);
}

TEST(PpmModel, MaskStampWrapClearsExclusions) {
  // Each byte after the first few escapes once from a binary context and is
  // found below, which advances the stamp; the wrap must clear the stale
  // exclusions rather than let old entries match the restarted stamp.
  PpmModel model;
  ASSERT_TRUE(model.Start(1 << 20, 2));
  Bytes data;
  std::mt19937 random(3);
  for (int i = 0; i < 20000; i++) data.push_back(static_cast<uint8_t>('a' + random() % 16));
  Bytes packed;
  PpmRangeEncoder encoder(&packed);
  int wraps = 0;
  uint8_t before = model.maskStamp;
  for (uint8_t b : data) {
    PpmEncodeByte(model, encoder, b);
    if (model.maskStamp < before) {
      wraps++;
      EXPECT_EQ(model.maskStamp, 1);
      for (uint8_t m : model.symbolMask) ASSERT_EQ(m, 0);
    }
    before = model.maskStamp;
  }
  encoder.Flush();
  EXPECT_GT(wraps, 3);

  PpmModel decoder;
  ASSERT_TRUE(decoder.Start(1 << 20, 2));
  BitReader in;
  in.Load(packed.data(), static_cast<int32_t>(packed.size()));
  RangeDecoder rc;
  rc.Start(&in);
  for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(decoder.DecodeByte(rc), data[i]) << "byte " << i;
}

TEST(PpmModel, SameSizedHeapIsReusedAndTheModelRebuilt) {
  PpmModel model;
  ASSERT_TRUE(model.Start(2 << 20, 4));
  const uint8_t* heap = model.heap.base;
  Bytes packed;
  PpmRangeEncoder encoder(&packed);
  for (uint8_t b : Text(5000, 1)) PpmEncodeByte(model, encoder, b);
  EXPECT_GT(model.heap.textEnd, 0u);
  ASSERT_TRUE(model.Start(2 << 20, 8));
  EXPECT_EQ(model.heap.base, heap);
  EXPECT_EQ(model.heap.textEnd, 0u);
  EXPECT_EQ(model.modelOrder, 8);
  EXPECT_EQ(model.Context(model.currentContext)->stateCount, 256);
  ASSERT_TRUE(model.Start(3 << 20, 8));
  EXPECT_EQ(model.heap.size, 3u << 20);
}

TEST(PpmBlock, HeaderBytesGiveOrderAndHeap) {
  struct Case {
    int order;
    uint8_t header;
  } cases[] = {{6, 0xA5}, {64, 0xBF}, {2, 0xA1}, {16, 0xAF}, {19, 0xB0}, {40, 0xB7}};
  Bytes data = Text(30000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    PpmScript s(true, c.order, 3);
    EXPECT_EQ(s.packed[0], c.header);
    EXPECT_EQ(s.packed[1], 2);
    s.Literals(data);
    s.w.EndFile();
    Harness h;
    EXPECT_EQ(h.Run(s.packed, s.out.size()), s.out);
  }
  // Order code 0 is order 1: no model, nothing decoded.
  Bytes order1 = {0xA0, 0x00, 0, 0, 0, 0};
  Harness h;
  EXPECT_TRUE(h.Run(order1, 100).empty());
  // Continuing without a model is refused.
  Bytes noModel = {0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(h.Run(noModel, 100).empty());
}

TEST(PpmBlock, HeapLimitKeepsTheOutputOfAModelThatFitsIt) {
  // The fuzz targets' limit: a header that asks for 8 MiB gets 1 MiB, which
  // this text never fills, so the output is the same.
  PpmScript s(true, 6, 8);
  s.Literals(Text(30000, 4));
  s.w.EndFile();
  LzDecoder::SetPpmHeapLimit(1u << 20);
  Harness h;
  Bytes got = h.Run(s.packed, s.out.size());
  LzDecoder::SetPpmHeapLimit(0);
  EXPECT_EQ(got, s.out);
}

TEST(PpmBlock, EveryEscapeCommand) {
  PpmScript s(true, 8, 1);
  s.Literals(ToBytes("escape \x02 byte \x02\x02 and text, text, text"));
  s.Run(4);
  s.Run(259);
  s.Match(2, 32);
  s.Match(37, 287);
  s.Literals(Text(70000, 3));
  s.Match(65536 + 7, 100);
  s.Match(70000, 287);
  s.Literals(ToBytes("tail"));
  s.w.EndFile();
  Harness h;
  Bytes got = h.Run(s.packed, s.out.size());
  ASSERT_EQ(got.size(), s.out.size());
  EXPECT_TRUE(got == s.out);
  EXPECT_EQ(h.pipe.packedRemaining, 0u);
}

TEST(PpmBlock, ChangedEscapeByteAndItsKeeping) {
  // The escape byte set by one header stays for the blocks after it, also
  // in the next solid file; a non-solid file starts again from 2.
  Bytes data = Text(5000, 4);
  data.push_back(0x41);
  data.push_back(2);
  PpmBlockWriter w;
  Bytes first;
  w.StartBlock(&first, true, 4, 1, 0x41);
  for (uint8_t b : data) w.Literal(b);
  w.EndBlock();
  w.StartBlock(&first, false);
  for (uint8_t b : data) w.Literal(b);
  w.EndFile();
  Bytes twice = data;
  twice.insert(twice.end(), data.begin(), data.end());
  Harness h;
  EXPECT_EQ(h.Run(first, twice.size()), twice);

  Bytes second;
  w.StartBlock(&second, false);
  for (uint8_t b : data) w.Literal(b);
  w.EndFile();
  EXPECT_EQ(h.Run(second, data.size(), true), data);

  PpmBlockWriter fresh;
  Bytes third;
  fresh.StartBlock(&third, true, 4, 1);
  for (uint8_t b : data) fresh.Literal(b);
  fresh.EndFile();
  EXPECT_EQ(h.Run(third, data.size()), data);
}

TEST(PpmBlock, SwitchesBetweenLzAndPpmKeepTheModel) {
  // LZ, then PPM (fresh model), back to LZ through escape 0, PPM again with
  // the model of before, a PPM block that rebuilds the same-sized model,
  // and a last LZ block.
  LzStreamWriter lz;
  lz.Tables(LzStreamWriter::FlatLengths());
  Bytes out;
  auto lzText = [&](std::string_view t) {
    lz.Literals(t);
    out.insert(out.end(), t.begin(), t.end());
  };
  lzText("LZ first. ");
  lz.NewBlock();
  Bytes packed = lz.Finish();

  PpmBlockWriter ppm;
  Bytes text = Text(40000, 5);
  ppm.StartBlock(&packed, true, 6, 1);
  for (uint8_t b : text) ppm.Literal(b);
  out.insert(out.end(), text.begin(), text.end());
  ppm.EndBlock();

  LzStreamWriter lz2;
  lz2.Tables(LzStreamWriter::FlatLengths());
  lz2.Literals("LZ again. ");
  lz2.NewBlock();
  Bytes part = lz2.Finish();
  packed.insert(packed.end(), part.begin(), part.end());
  std::string_view again = "LZ again. ";
  out.insert(out.end(), again.begin(), again.end());

  ppm.StartBlock(&packed, false);
  for (uint8_t b : text) ppm.Literal(b);
  out.insert(out.end(), text.begin(), text.end());
  ppm.EndBlock();
  ppm.StartBlock(&packed, true, 6, 1);
  for (uint8_t b : text) ppm.Literal(b);
  out.insert(out.end(), text.begin(), text.end());
  ppm.EndBlock();

  LzStreamWriter lz3;
  lz3.Tables(LzStreamWriter::FlatLengths());
  lz3.Literals("LZ last.");
  lz3.EndOfFile(false);
  part = lz3.Finish();
  packed.insert(packed.end(), part.begin(), part.end());
  std::string_view last = "LZ last.";
  out.insert(out.end(), last.begin(), last.end());

  Harness h;
  Bytes got = h.Run(packed, out.size());
  ASSERT_EQ(got.size(), out.size());
  EXPECT_TRUE(got == out);
}

TEST(PpmBlock, SolidFilesContinueTheModel) {
  PpmBlockWriter ppm;
  Harness h;
  Bytes texts[3] = {Text(30000, 6), Text(20000, 7), Text(25000, 8)};
  for (int i = 0; i < 3; i++) {
    Bytes packed;
    ppm.StartBlock(&packed, i == 0, 6, 1);
    for (uint8_t b : texts[i]) ppm.Literal(b);
    ppm.EndFile();
    EXPECT_EQ(h.Run(packed, texts[i].size(), i > 0), texts[i]) << "file " << i;
  }
}

TEST(PpmBlock, SmallHeapRestartsTheModelManyTimes) {
  std::mt19937 random(9);
  Bytes data;
  while (data.size() < (3u << 19)) {
    Bytes t = Text(4000, static_cast<uint32_t>(random()));
    data.insert(data.end(), t.begin(), t.end());
    for (int i = 0; i < 3000; i++) data.push_back(static_cast<uint8_t>(random()));
  }
  PpmScript s(true, 16, 1);
  s.Literals(data);
  s.w.EndFile();
  EXPECT_GT(s.w.model.restarts, 5u);
  Harness h;
  Bytes got = h.Run(s.packed, s.out.size());
  ASSERT_EQ(got.size(), s.out.size());
  EXPECT_TRUE(got == s.out);
}

TEST(PpmBlock, MatchesAcrossTheWindowEnd) {
  // LZ fills the window up to shortly before its end; PPM matches of up to
  // 287 bytes then cross it, as source and as destination.
  constexpr size_t kWindow = LzDecoder::kWindowSize;
  for (size_t gap : {size_t{150}, size_t{287}, size_t{5}}) {
    SCOPED_TRACE(gap);
    LzStreamWriter lz;
    lz.Tables(LzStreamWriter::FlatLengths());
    Bytes out;
    std::mt19937 random(static_cast<uint32_t>(gap));
    for (int i = 0; i < 1000; i++) {
      uint8_t b = static_cast<uint8_t>(random());
      lz.Literal(b);
      out.push_back(b);
    }
    while (out.size() < kWindow - gap) {
      size_t rest = kWindow - gap - out.size();
      if (rest < 3) {
        lz.Literal('x');
        out.push_back('x');
        continue;
      }
      uint32_t length = rest <= 258 ? static_cast<uint32_t>(rest) : rest <= 260 ? 255 : 258;
      lz.LongMatch(length, 999);
      for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - 999]);
    }
    lz.NewBlock();
    Bytes packed = lz.Finish();
    PpmBlockWriter ppm;
    ppm.StartBlock(&packed, true, 4, 1);
    auto match = [&](uint32_t distance, uint32_t length) {
      ppm.Match(distance, length);
      for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    };
    match(1000, 287);
    match(300, 287);
    ppm.Run(259);
    out.insert(out.end(), 259, out.back());
    match(kWindow - 1, 287);
    ppm.EndFile();
    Harness h;
    Bytes got = h.Run(packed, out.size());
    ASSERT_EQ(got.size(), out.size());
    EXPECT_TRUE(got == out);
  }
}

TEST(PpmBlock, CorruptStreamsEndQuietly) {
  PpmScript s(true, 8, 1);
  s.Literals(Text(30000, 10));
  s.Match(1000, 200);
  s.Run(100);
  s.w.EndBlock();
  s.w.StartBlock(&s.packed, true, 64, 1);
  s.Literals(Text(20000, 11));
  s.w.EndFile();
  Bytes valid = s.packed;

  std::mt19937 random(12);
  Harness h;
  for (int round = 0; round < 150; round++) {
    Bytes packed = valid;
    switch (round % 3) {
      case 0:
        packed.resize(random() % packed.size());
        break;
      case 1:
        for (int n = 1 + random() % 4; n > 0; n--) {
          packed[2 + random() % (packed.size() - 2)] ^= static_cast<uint8_t>(1 << (random() % 8));
        }
        break;
      default: {
        size_t at = 2 + random() % (packed.size() - 2);
        size_t len = std::min<size_t>(1 + random() % 64, packed.size() - at);
        std::fill(packed.begin() + static_cast<ptrdiff_t>(at), packed.begin() + static_cast<ptrdiff_t>(at + len),
                  static_cast<uint8_t>(random()));
        break;
      }
    }
    uint64_t destSize = s.out.size();
    Bytes got = h.Run(packed, destSize, round % 5 == 4);
    ASSERT_LE(got.size(), destSize);
    if (round % 3 == 0) {
      // A cut stream decodes a correct prefix at most.
      EXPECT_TRUE(std::equal(got.begin(), got.end(), s.out.begin()));
    }
  }
}

}  // namespace

namespace {

TEST(LzWindow, AMatchThatFillsTheFreeRoomExactly) {
  // The window holds unflushed output up to the byte before the flushed
  // position; a copy that fills the free room exactly must not leave the
  // window looking empty (and its contents then overwritten).
  constexpr size_t kWindow = LzDecoder::kWindowSize;
  LzStreamWriter lz;
  lz.Tables(LzStreamWriter::FlatLengths());
  Bytes out;
  std::mt19937 random(1);
  for (int i = 0; i < 300000; i++) {
    uint8_t b = static_cast<uint8_t>(random());
    lz.Literal(b);
    out.push_back(b);
  }
  while (out.size() < kWindow - 260) {
    size_t rest = kWindow - 260 - out.size();
    uint32_t length = rest <= 258 ? static_cast<uint32_t>(rest) : rest <= 260 ? 255 : 258;
    if (rest < 3) length = 0;
    if (length == 0) {
      lz.Literal('x');
      out.push_back('x');
      continue;
    }
    lz.LongMatch(length, 999);
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - 999]);
  }
  lz.LongMatch(260, 299000);  // far: 258 + 2
  for (uint32_t i = 0; i < 260; i++) out.push_back(out[out.size() - 299000]);
  for (int i = 0; i < 5000; i++) {
    lz.Literal(static_cast<uint8_t>(i));
    out.push_back(static_cast<uint8_t>(i));
  }
  lz.EndOfFile(false);
  Harness h;
  Bytes got = h.Run(lz.Finish(), out.size());
  ASSERT_EQ(got.size(), out.size());
  EXPECT_TRUE(got == out);
}

}  // namespace
