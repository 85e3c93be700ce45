#include "decode/lz_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "extract/data_pipe.h"
#include "lz_stream_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One decoder with a memory pipe, kept across the files of a solid run.
class Harness {
 public:
  Harness() : decoder(&pipe) {}
  Bytes Run(const Bytes& packed, uint64_t destSize, bool solid = false, int version = 29) {
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(packed.data(), packed.size());
    // Room past the size, so that output beyond it would show.
    output.assign(destSize + 65536, 0);
    pipe.SetMemoryOutput(output.data(), output.size());
    decoder.SetDestSize(destSize);
    decoder.Decode(version, solid);
    return Bytes(output.begin(), output.begin() + static_cast<ptrdiff_t>(output.size() - pipe.memoryRemaining));
  }
  DataPipe pipe;
  LzDecoder decoder;
  Bytes output;
};

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

// A packed stream together with the output it must give: every step is
// written as symbols and applied to the expected output the plain way.
struct Script {
  Script() { w.Tables(LzStreamWriter::FlatLengths()); }
  void Literals(std::string_view text) {
    w.Literals(text);
    out.insert(out.end(), text.begin(), text.end());
  }
  void Literals(const Bytes& data) {
    for (uint8_t b : data) w.Literal(b);
    out.insert(out.end(), data.begin(), data.end());
  }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  }
  void Long(uint32_t length, uint32_t distance, bool lowRepeat = false) {
    w.LongMatch(length, distance, lowRepeat);
    Copy(length, distance);
  }
  // k selects the recent distance; the test states which distance that is.
  void Rep(int k, uint32_t length, uint32_t expectedDistance) {
    w.RepMatch(k, length);
    Copy(length, expectedDistance);
  }
  void Short(uint32_t distance) {
    w.ShortMatch(distance);
    Copy(2, distance);
  }
  void Repeat(uint32_t expectedLength, uint32_t expectedDistance) {
    w.RepeatLast();
    Copy(expectedLength, expectedDistance);
  }
  Bytes Finish(bool newTables = false) {
    w.EndOfFile(newTables);
    return w.Finish();
  }
  // The writer of a solid continuation: same codes, no bits yet.
  LzStreamWriter Continuation() const {
    LzStreamWriter next = w;
    next.out = BitWriter();
    return next;
  }
  LzStreamWriter w;
  Bytes out;
};

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(LzDecoder, LiteralsAndAMatchOfDistanceOne) {
  Script s;
  s.Literals("a");
  s.Long(10, 1);
  Harness h;
  EXPECT_EQ(h.Run(s.Finish(), 100), ToBytes("aaaaaaaaaaa"));
}

TEST(LzDecoder, MatchesOfEveryOverlapAndLength) {
  Script s;
  s.Literals(RandomBytes(300, 1));
  for (uint32_t distance : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 100, 299}) {
    for (uint32_t length : {3, 4, 5, 7, 8, 9, 15, 16, 17, 64, 257, 258}) s.Long(length, distance);
    s.Short(distance < 256 ? distance : 256);
  }
  Harness h;
  Bytes packed = s.Finish();
  EXPECT_EQ(h.Run(packed, s.out.size()), s.out);
}

TEST(LzDecoder, RecentDistancesAndRepeatLast) {
  Script s;
  s.Literals("ab");
  s.w.RepeatLast();  // no match yet: nothing happens
  s.Literals("cdefghijklmnopqrstuvwxyz0123456789");
  s.Long(3, 10);
  s.Long(4, 5);
  s.Long(3, 7);
  s.Short(3);             // recent: 3 7 5 10
  s.Rep(3, 4, 10);        // 262 brings the oldest to the front: 10 3 7 5
  s.Rep(0, 3, 10);        // 259 changes nothing
  s.Rep(2, 5, 7);         // 7 10 3 5
  s.Rep(1, 6, 10);        // 10 7 3 5
  s.Repeat(6, 10);        // the last match again, distances unchanged
  s.Rep(3, 2, 5);         // 5 10 7 3
  s.Rep(3, 257, 3);       // 3 5 10 7
  s.Short(20);            // 20 3 5 10
  s.Repeat(2, 20);
  s.Rep(3, 9, 10);
  Harness h;
  EXPECT_EQ(h.Run(s.Finish(), s.out.size()), s.out);
}

TEST(LzDecoder, LowDistancePartsAndTheirRepeat) {
  Script s;
  s.Literals(RandomBytes(3000, 2));
  // Slots 10 and 11 have exactly the four low bits: no direct bits.
  s.Long(5, 33);
  s.Long(5, 48);
  s.Long(6, 49);
  s.Long(7, 64);
  // All distances below have low part 5.
  s.Long(4, 2 * 16 + 6);
  s.Long(5, 7 * 16 + 6, true);  // low symbol 16: this match and 15 more reuse 5
  const uint32_t far[] = {3 * 16 + 6, 40 * 16 + 6, 100 * 16 + 6, 5 * 16 + 6, 150 * 16 + 6};
  for (int i = 0; i < 15; i++) {
    s.Long(3 + i, far[i % 5]);
    s.Long(4, 1 + i);  // distances up to 16 use no low part and no repeat
    s.Short(1 + i * 9);
  }
  EXPECT_EQ(s.w.lowRepeat, 0);
  s.Long(8, 10 * 16 + 2);  // read again
  s.Long(8, 20 * 16 + 2, true);
  s.Long(8, 30 * 16 + 2);
  Harness h;
  EXPECT_EQ(h.Run(s.Finish(), s.out.size()), s.out);
}

TEST(LzDecoder, FarDistancesLengthenMatches) {
  Script s;
  s.Literals(RandomBytes(270000, 3));
  s.Long(5, 8191);    // no bonus
  s.Long(5, 8192);    // one more
  s.Long(4, 8192);    // the shortest there
  s.Long(259, 8192);  // the longest with one bonus
  s.Long(5, 262143);
  s.Long(5, 262144);  // two more
  s.Long(260, 262144);
  s.Long(6, 269999);
  Harness h;
  EXPECT_EQ(h.Run(s.Finish(), s.out.size()), s.out);
}

// Fills the output up to `target` bytes with a literal prefix and matches.
void FillTo(Script& s, size_t target) {
  s.Literals(RandomBytes(1000, 4));
  for (uint32_t i = 0;; i++) {
    size_t rest = target - s.out.size();
    if (rest < 3) {
      s.Literals(std::string_view("xy", rest));
      return;
    }
    // Never leave a rest of 1 or 2 behind a full-length match.
    uint32_t length = rest <= 258 ? static_cast<uint32_t>(rest) : rest <= 260 ? 255 : 258;
    s.Long(length, 1000 - i % 7);
  }
}

TEST(LzDecoder, MatchesAcrossTheWindowEnd) {
  constexpr size_t kWindow = LzDecoder::kWindowSize;
  struct Case {
    const char* name;
    size_t fill;
    void (*tail)(Script&);
  } cases[] = {
      {"destination wraps", kWindow - 5, [](Script& s) { s.Long(20, 777); s.Long(258, 3); }},
      {"source wraps", kWindow - 3,
       [](Script& s) {
         s.Literals("ABCDEF");
         s.Long(12, 10);
         s.Long(30, 40);
       }},
      {"match ends at the window end", kWindow - 20,
       [](Script& s) {
         s.Long(20, 1000);
         s.Long(8, 16);
         s.Long(100, 20);
       }},
      {"maximal distance", kWindow + 100,
       [](Script& s) {
         s.Long(260, static_cast<uint32_t>(kWindow));
         s.Long(9, static_cast<uint32_t>(kWindow) - 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    FillTo(s, c.fill);
    c.tail(s);
    Harness h;
    Bytes got = h.Run(s.Finish(), s.out.size());
    ASSERT_EQ(got.size(), s.out.size());
    EXPECT_TRUE(got == s.out);
  }
}

TEST(LzDecoder, CopiesLongerThanAnLzMatchAcrossTheWindowEnd) {
  // PPM matches reach 287 bytes; they go through CopyMatch directly.
  constexpr size_t kWindow = LzDecoder::kWindowSize;
  Script s;
  // Starts 270 bytes before the end: clear of it for any LZ match, not for
  // these.
  FillTo(s, kWindow - 270);
  Harness h;
  size_t fileSize = s.out.size();
  Bytes first = h.Run(s.Finish(), fileSize + 2000);
  ASSERT_EQ(first.size(), fileSize);
  h.decoder.CopyMatch(287, 1000);  // destination crosses the end
  s.Copy(287, 1000);
  h.decoder.CopyMatch(287, 292);  // source starts 275 bytes before the end
  s.Copy(287, 292);
  h.decoder.CopyMatch(287, 3);  // clear of the end, overlapping
  s.Copy(287, 3);
  h.decoder.FlushWindow();
  Bytes all = first;
  all.insert(all.end(), h.output.begin() + static_cast<ptrdiff_t>(fileSize),
             h.output.begin() + static_cast<ptrdiff_t>(h.output.size() - h.pipe.memoryRemaining));
  ASSERT_EQ(all.size(), s.out.size());
  EXPECT_TRUE(all == s.out);
}

std::vector<uint8_t> OtherLengths() {
  std::vector<uint8_t> l = LzStreamWriter::FlatLengths();
  for (size_t i = 0; i < 299; i++) l[i] = 10;
  l['a'] = 2;
  l['b'] = 3;
  l[256] = 4;
  l[271 + 1] = 4;
  for (size_t i = 299; i < 359; i++) l[i] = 7;
  return l;
}

TEST(LzDecoder, NewTablesWithinAFileAbsoluteAndDelta) {
  Script s;
  s.Literals("first block ");
  s.w.NewBlock();
  s.w.Tables(OtherLengths());
  s.Literals("abba");
  s.Long(4, 4);
  s.w.NewBlock();
  // Deltas wrap modulo 16 (10 -> 9 is +15, 2 -> 9 is +7).
  s.w.Tables(LzStreamWriter::FlatLengths(), true);
  s.Literals("back");
  s.Long(5, 12);
  Harness h;
  EXPECT_EQ(h.Run(s.Finish(), s.out.size()), s.out);
}

TEST(LzDecoder, SolidFilesKeepOrRenewTheirTables) {
  Harness h;
  Script s;
  s.Literals("solid one ");
  s.Long(3, 6);
  size_t firstSize = s.out.size();
  Bytes first = s.Finish(false);  // 0,0: the next file goes on at once
  EXPECT_EQ(h.Run(first, firstSize), Bytes(s.out.begin(), s.out.end()));

  // The second file starts straight with symbols and reaches back into
  // the first one, with its recent distance.
  LzStreamWriter keep = s.Continuation();
  s.w = keep;
  s.Literals("two ");
  s.Rep(0, 3, 6);
  s.Long(7, 14);
  size_t secondStart = firstSize;
  size_t secondSize = s.out.size() - secondStart;
  Bytes second = s.Finish(true);  // 0,1: the next file brings tables
  EXPECT_EQ(h.Run(second, secondSize, true), Bytes(s.out.begin() + secondStart, s.out.end()));

  s.w = s.Continuation();
  s.w.Tables(OtherLengths(), true);  // relative to the tables kept so far
  size_t thirdStart = s.out.size();
  s.Literals("abab");
  s.Long(9, 30);
  Bytes third = s.Finish();
  EXPECT_EQ(h.Run(third, s.out.size() - thirdStart, true), Bytes(s.out.begin() + thirdStart, s.out.end()));

  // A non-solid file starts over: no previous match to repeat.
  LzStreamWriter fresh;
  fresh.Tables(LzStreamWriter::FlatLengths());
  fresh.Literals("q");
  fresh.RepeatLast();
  fresh.Literals("r");
  fresh.EndOfFile(false);
  EXPECT_EQ(h.Run(fresh.Finish(), 10), ToBytes("qr"));
}

TEST(LzDecoder, TableHeaderRunsAndEscapes) {
  LzStreamWriter w;
  w.out.Bit(0);
  w.out.Bit(0);
  // Bit-length code lengths: plain values, "15 then z" runs of z + 2 zeros,
  // "15 then 0" for a real 15, and a run cut at the twentieth.
  const uint32_t header[] = {5, 15, 2, 5, 5, 0, 0, 5, 5, 15, 3, 5, 15, 0, 5, 15, 9};
  for (uint32_t v : header) w.out.Bits(v, 4);
  const std::vector<uint8_t> bitLengths = {5, 0, 0, 0, 0, 5, 5, 0, 0, 5, 5, 0, 0, 0, 0, 0, 5, 15, 5, 0};
  w.bitLengthCodes = CanonicalCodes(bitLengths);

  std::vector<uint8_t> lengths = LzStreamWriter::FlatLengths();
  for (size_t i = 281; i < 291; i++) lengths[i] = 0;
  for (size_t i = 396; i < 404; i++) lengths[i] = 0;
  // Main: 0..280 are 9, 281..290 are 0, the rest 9 again.
  w.LengthSymbol(9);
  w.LengthSymbol(16, 5, 3);     // +8 = 9
  w.LengthSymbol(17, 127, 7);   // +138 = 147
  w.LengthSymbol(17, 123, 7);   // +134 = 281
  w.LengthSymbol(18, 7, 3);     // 10 zeros: 291
  w.LengthSymbol(9);
  w.LengthSymbol(16, 4, 3);     // +7 = 299
  w.LengthSymbol(6);
  w.LengthSymbol(17, 48, 7);    // distances: 60
  w.LengthSymbol(5);
  w.LengthSymbol(16, 5, 3);
  w.LengthSymbol(16, 5, 3);     // low distances: 17
  w.LengthSymbol(5);
  w.LengthSymbol(17, 8, 7);     // 20 of the 28 repeat lengths
  w.LengthSymbol(18, 7, 3);     // 10 zeros, cut at 404
  w.Adopt(lengths);
  w.Literals("tables");
  w.LongMatch(3, 5);
  w.RepMatch(0, 4);
  w.EndOfFile(false);
  Harness h;
  EXPECT_EQ(h.Run(w.Finish(), 100), ToBytes("tablesablesab"));
}

TEST(LzDecoder, RepeatBeforeAnyLengthIsCorrupt) {
  LzStreamWriter w;
  w.TableHeader(false, std::vector<uint8_t>(20, 5));
  w.LengthSymbol(16, 0, 3);
  std::vector<uint8_t> lengths = LzStreamWriter::FlatLengths();
  for (size_t i = 0; i < 404; i++) w.LengthSymbol(lengths[i]);
  w.Adopt(lengths);
  w.Literals("never");
  w.EndOfFile(false);
  Harness h;
  EXPECT_TRUE(h.Run(w.Finish(), 100).empty());
}

TEST(LzDecoder, OnlyMethods29And36AreDecoded) {
  Script s;
  s.Literals("method");
  Bytes packed = s.Finish();
  Harness h;
  for (int version : {15, 20, 26, 30, 35, 37}) {
    EXPECT_TRUE(h.Run(packed, 100, false, version).empty()) << version;
    EXPECT_EQ(h.pipe.packedRemaining, packed.size()) << version;
  }
  EXPECT_EQ(h.Run(packed, 100, false, 36), ToBytes("method"));
  EXPECT_EQ(h.Run(packed, 100, false, 29), ToBytes("method"));
}

TEST(LzDecoder, OutputIsCutAtTheFileSize) {
  Script s;
  s.Literals("hello world");
  Harness h;
  Bytes packed = s.Finish();
  EXPECT_EQ(h.Run(packed, 5), ToBytes("hello"));
  EXPECT_EQ(h.Run(packed, 0), Bytes());
  EXPECT_EQ(h.Run(packed, 50), ToBytes("hello world"));

  // A long file stops at the first flush past its size, without reading on.
  Script big;
  FillTo(big, 9000000);
  Bytes bigPacked = big.Finish();
  Bytes got = h.Run(bigPacked, 1000000);
  ASSERT_EQ(got.size(), 1000000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), big.out.begin()));
  EXPECT_GT(h.pipe.packedRemaining, 0u);
}

TEST(LzDecoder, FilterRecordsAndPpmBlocksEndTheFileQuietly) {
  Harness h;
  Script filtered;
  filtered.Literals("before");
  filtered.w.Main(257);
  filtered.w.out.Bits(0x80 | 2, 8);  // three body bytes follow
  filtered.w.out.Bits(0x123456, 24);
  filtered.w.Literals("after");
  EXPECT_EQ(h.Run(filtered.Finish(), 100), ToBytes("before"));

  BitWriter ppm;
  ppm.Bits(0x80 | 0x20, 8);
  ppm.Bits(0x1234, 16);
  EXPECT_TRUE(h.Run(ppm.bytes, 100).empty());

  Script switched;
  switched.Literals("lz part");
  switched.w.NewBlock();
  switched.w.out.AlignToByte();
  switched.w.out.Bits(0xA0, 8);
  switched.w.out.Bits(0, 32);
  EXPECT_EQ(h.Run(switched.w.Finish(), 100), ToBytes("lz part"));
}

TEST(LzDecoder, TruncatedAndMutatedStreamsEndQuietly) {
  // A stream with every kind of step, over more than one input buffer.
  Script s;
  s.Literals(RandomBytes(20000, 5));
  for (int i = 0; i < 300; i++) {
    s.w.LongMatch(3 + i % 200, 1 + (i * 7919) % 20000);
    s.w.ShortMatch(1 + i % 256);
    s.w.RepMatch(i % 4, 2 + i % 100);
    s.w.RepeatLast();
  }
  s.w.NewBlock();
  s.w.Tables(OtherLengths(), true);
  s.w.Literals("abab");
  s.w.EndOfFile(false);
  Bytes valid = s.w.Finish();

  std::mt19937 random(99);
  Harness h;
  for (int round = 0; round < 1500; round++) {
    Bytes packed = valid;
    switch (round % 4) {
      case 0:
        packed.resize(random() % packed.size());
        break;
      case 1:
        for (int n = 1 + random() % 8; n > 0; n--) packed[random() % packed.size()] ^= static_cast<uint8_t>(1 << (random() % 8));
        break;
      case 2: {
        size_t at = random() % packed.size();
        size_t len = std::min<size_t>(1 + random() % 64, packed.size() - at);
        uint8_t fill = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
        std::fill(packed.begin() + static_cast<ptrdiff_t>(at), packed.begin() + static_cast<ptrdiff_t>(at + len), fill);
        break;
      }
      default:
        packed = RandomBytes(random() % 5000, static_cast<uint32_t>(round));
        break;
    }
    uint64_t destSize = random() % 2 ? 100000 : 10000000;
    Bytes got = h.Run(packed, destSize, round % 3 == 0);
    ASSERT_LE(got.size(), destSize);
  }
}

}  // namespace
