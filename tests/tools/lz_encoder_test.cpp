/*
 * Checks LzEncoder by compressing test data and decoding it twice: once with a slow reference
 * decoder built here (RefBits, RefTable, RefDecoder) and once with the real LzDecoder over memory
 * pipes. RefBits reads the stream most significant bit first, RefTable turns code lengths into
 * canonical Huffman lookups, and RefDecoder keeps the window, recent distances and previous table
 * lengths between calls so that files of a solid run decode in order. RoundTrip drives one encoder
 * and one reference decoder over a file list, and CheckWithLzDecoder repeats the same streams on
 * the real decoder. Tests cover edge inputs, window wrap-around, solid runs, forced or forbidden
 * symbol forms, damage detection and the Huffman length builder.
 */
#include "vekpack/lz_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "vekpack/lz_huffman.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Same size as RefDecoder::kWindow; tests size their data against it to reach the largest distance
// and the window wrap.
constexpr size_t kWindowBytes = 4194304;

// ---------------------------------------------------------------------------
// Reference decoder: a plain, slow transcription of the method 29 bit stream
// rules, kept apart from src/decode so that the encoder is checked against an
// independent reading of the format. Bytes beyond the data read as 0; any
// step that would need them (or a match reaching before the first byte of
// the solid run) is reported as an error.
// ---------------------------------------------------------------------------

class RefBits {
 public:
  // Keeps a reference, so the byte vector must outlive this reader.
  explicit RefBits(const Bytes& data) : data_(data) {}
  // Joins three bytes into 24 bits and shifts off the 8 - bitPos bits below the wanted 16; with
  // bitPos 3 the shift is 5. Bytes past the end read as 0, so peeking at the tail never reads
  // outside the vector.
  uint32_t Peek16() const {
    uint32_t v = (At(bytePos) << 16) | (At(bytePos + 1) << 8) | At(bytePos + 2);
    return (v >> (8 - bitPos)) & 0xFFFF;
  }
  // Carries whole bytes out of the bit count: bitPos 6 plus Skip(5) gives 11, so bytePos grows by
  // 1 and bitPos becomes 3.
  void Skip(int n) {
    bitPos += n;
    bytePos += bitPos / 8;
    bitPos %= 8;
  }
  // Returns the top n bits of the peek, so n must be 1 to 16.
  uint32_t Read(int n) {
    uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  // No-op when already on a byte boundary, since (8 - 0) % 8 is 0.
  void Align() { Skip((8 - bitPos) % 8); }
  int32_t dataEnd() const { return static_cast<int32_t>(data_.size()); }
  int32_t bytePos = 0;
  int32_t bitPos = 0;

 private:
  // Positions at or past the end yield 0; bytePos may run past dataEnd, and callers compare
  // against dataEnd afterwards.
  uint32_t At(int32_t i) const { return i < dataEnd() ? data_[static_cast<size_t>(i)] : 0; }
  const Bytes& data_;
};

class RefTable {
 public:
  // Canonical decode table: limit_[l] is the first 16-bit left-justified code value above every
  // code of length l or shorter, clamped to 65535, and firstPos_[l] is where length-l symbols
  // begin in symbols_. Symbols are placed by length, then by symbol number. For lengths {1,2,2}:
  // limit_[1] = 2 << 14 = 32768, limit_[2] = 8 << 13 clamped to 65535, firstPos_[2] = 1. Length-0
  // symbols get no code.
  void Build(const uint8_t* lengths, uint32_t count) {
    uint32_t perLength[16] = {};
    for (uint32_t s = 0; s < count; s++) perLength[lengths[s] & 15]++;
    perLength[0] = 0;
    limit_[0] = firstPos_[0] = 0;
    uint32_t n = 0;
    for (int l = 1; l <= 15; l++) {
      n = 2 * (n + perLength[l]);
      limit_[l] = std::min<uint32_t>(n << (15 - l), 65535);
      firstPos_[l] = firstPos_[l - 1] + perLength[l - 1];
    }
    symbols_.assign(count, 0);
    uint32_t next[16];
    std::memcpy(next, firstPos_, sizeof next);
    for (uint32_t s = 0; s < count; s++) {
      if (lengths[s] & 15) symbols_[next[lengths[s] & 15]++] = s;
    }
    count_ = count;
  }
  // Masking the lowest bit keeps v below the clamped 65535, so a complete code always finds a
  // length. With the {1,2,2} table, bits 11 give v = 0xC000: not below 32768, below 65535, so l =
  // 2 and index = 1 + ((0xC000 - 32768) >> 14) = 2.
  uint32_t Decode(RefBits* in) const {
    uint32_t v = in->Peek16() & 0xFFFE;
    int l = 15;
    for (int k = 1; k <= 14; k++) {
      if (v < limit_[k]) {
        l = k;
        break;
      }
    }
    in->Skip(l);
    uint32_t index = firstPos_[l] + ((v - limit_[l - 1]) >> (16 - l));
    // A value that no symbol owns falls back to slot 0 rather than reading beyond symbols_.
    if (index >= count_) index = 0;
    return symbols_[index];
  }

 private:
  uint32_t limit_[16] = {};
  uint32_t firstPos_[16] = {};
  std::vector<uint32_t> symbols_;
  uint32_t count_ = 0;
};

// Long-match length slots: base plus that many extra bits, e.g. slot 8 is 8 with one bit, covering
// 8 and 9, before the +3 or +2 the decoder adds.
const uint32_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint32_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Short-match distances for symbols 263 to 270: base + 1 + bits, so index 2 gives distances 9 to
// 16.
const uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint32_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

class RefDecoder {
 public:
  // Lays out 60 distance slots, counts[b] of them with b extra bits, each covering 2^b distances:
  // slots 0-3 start at 0,1,2,3, slots 4-5 at 4 and 6, slots 6-7 at 8 and 12. Counts total 4 + 30 +
  // 14 + 12 = 60.
  RefDecoder() : window_(kWindow, 0) {
    const int counts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
    uint32_t sum = 0;
    for (int b = 0, slot = 0; b < 19; b++) {
      for (int i = 0; i < counts[b]; i++, slot++) {
        distBase_[slot] = sum;
        distBits_[slot] = b;
        sum += 1u << b;
      }
    }
    ResetState(false);
  }

  // Decodes one file; returns "" on success or what went wrong.
  std::string Decode(const Bytes& packed, bool solid, uint64_t destSize, Bytes* out) {
    RefBits in(packed);
    in_ = &in;
    out_ = out;
    destSize_ = destSize;
    out->clear();
    error_.clear();
    ResetState(solid);
    // A solid continuation whose previous file ended keeping its tables starts straight with
    // symbols; otherwise a table set comes first.
    if (!solid || !tablesValid_) {
      if (!ReadCodeTables()) return Fail("bad first table");
    }
    for (;;) {
      // Past-the-end bytes decode as zeros, so this stops a stream that keeps producing symbols
      // from padding.
      if (in.bytePos > in.dataEnd()) return Fail("ran past the data");
      if (!Step()) break;
    }
    if (!error_.empty()) return error_;
    if (!ended_) return Fail("no end-of-file bits");
    // The last bit read must fall inside the final byte: reading further is an error, and unread
    // whole bytes count as trailing. With dataEnd 10, bytePos 9 and bitPos 3 pass, since 9 + 1 =
    // 10.
    if (in.bytePos > in.dataEnd() || (in.bytePos == in.dataEnd() && in.bitPos != 0)) return "read past the data";
    if (in.bytePos + (in.bitPos ? 1 : 0) != in.dataEnd()) return "trailing bytes";
    if (out->size() != destSize) return "wrong size";
    return "";
  }

  uint64_t blocks = 0;

 private:
  static constexpr uint32_t kWindow = 4194304;

  // Keeps the first failure; later ones do not overwrite it.
  std::string Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return error_;
  }

  // Only a fresh start clears the window position, recent distances, old lengths and byte count; a
  // solid file inherits them. Low-distance repeat state is reset by ReadCodeTables instead.
  void ResetState(bool solid) {
    if (!solid) {
      tablesValid_ = false;
      std::memset(recent_, 0, sizeof recent_);
      prevDist_ = prevLength_ = 0;
      std::memset(oldLengths_, 0, sizeof oldLengths_);
      unpackPos_ = 0;
      produced_ = 0;
    }
    ended_ = false;
  }

  // The window size is a power of two, so masking wraps the position; produced_ counts bytes
  // across the solid run so CopyMatch can reject distances before its first byte.
  void Put(uint8_t b) {
    window_[unpackPos_ & (kWindow - 1)] = b;
    unpackPos_ = (unpackPos_ + 1) & (kWindow - 1);
    out_->push_back(b);
    produced_++;
  }

  // Copies one byte at a time so overlapping matches repeat: distance 1 and length 5 write the
  // last byte five times. The size check runs after the copy, so an overlong match is caught once
  // it is written.
  bool CopyMatch(uint32_t length, uint32_t distance) {
    if (distance == 0 || distance > produced_ || distance > kWindow) {
      Fail("match distance " + std::to_string(distance) + " reaches outside the data");
      return false;
    }
    for (uint32_t i = 0; i < length; i++) Put(window_[(unpackPos_ - distance) & (kWindow - 1)]);
    if (out_->size() > destSize_) {
      Fail("more output than the file size");
      return false;
    }
    return true;
  }

  // Newest distance goes to the front and the oldest of the four drops out.
  void Shift(uint32_t distance) {
    recent_[3] = recent_[2];
    recent_[2] = recent_[1];
    recent_[1] = recent_[0];
    recent_[0] = distance;
  }

  // Main symbols: below 256 literal, 256 block end, 257 filter record (rejected here), 258 repeat
  // of the last match, 259-262 recent distances, 263-270 short matches, 271-298 long matches.
  bool Step() {
    RefBits& in = *in_;
    uint32_t s = main_.Decode(&in);
    if (s < 256) {
      Put(static_cast<uint8_t>(s));
      if (out_->size() > destSize_) return Fail("more output than the file size"), false;
      return true;
    }
    if (s >= 271) {
      uint32_t slot = s - 271;
      uint32_t length = kLengthBase[slot] + 3;
      if (kLengthBits[slot]) length += in.Read(kLengthBits[slot]);
      uint32_t d = dist_.Decode(&in);
      uint32_t distance = distBase_[d] + 1;
      uint32_t b = distBits_[d];
      // Slots above 9 have at least 4 extra bits; their high b - 4 bits come raw and the low 4
      // from the low table. Symbol 16 reuses the previous low part for this match and the next 15,
      // since lowRepeat_ is set to 15.
      if (b > 0 && d > 9) {
        if (b > 4) distance += in.Read(b - 4) << 4;
        if (lowRepeat_ > 0) {
          lowRepeat_--;
          distance += lowPrev_;
        } else {
          uint32_t t = low_.Decode(&in);
          if (t == 16) {
            lowRepeat_ = 15;
            distance += lowPrev_;
          } else {
            distance += t;
            lowPrev_ = static_cast<int32_t>(t);
          }
        }
      }
      // Slots 9 and below read all their extra bits directly.
      if (b > 0 && d <= 9) distance += in.Read(b);
      // Far matches get longer: slot 0 (length 3) at distance 0x50000 passes both tests and yields
      // length 5.
      if (distance >= 0x2000) length++;
      if (distance >= 0x40000) length++;
      Shift(distance);
      prevDist_ = distance;
      prevLength_ = length;
      return CopyMatch(length, distance);
    }
    if (s == 256) return ReadBlockEnd();
    if (s == 257) return Fail("filter record"), false;
    if (s == 258) {
      // Repeats the previous match's length and distance; before any match in the run it emits
      // nothing.
      if (prevLength_ != 0) return CopyMatch(prevLength_, prevDist_);
      return true;
    }
    // Takes recent_[k], moves it to the front without dropping any entry, and reads its length
    // from the repeat table with base + 2.
    if (s <= 262) {
      uint32_t k = s - 259;
      uint32_t distance = recent_[k];
      for (uint32_t i = k; i > 0; i--) recent_[i] = recent_[i - 1];
      recent_[0] = distance;
      uint32_t r = rep_.Decode(&in);
      uint32_t length = kLengthBase[r] + 2;
      if (kLengthBits[r]) length += in.Read(kLengthBits[r]);
      prevDist_ = distance;
      prevLength_ = length;
      return CopyMatch(length, distance);
    }
    // Short match: fixed length 2, distance from the short tables, pushed into the recent set.
    uint32_t k = s - 263;
    uint32_t distance = kShortBase[k] + 1 + in.Read(kShortBits[k]);
    Shift(distance);
    prevDist_ = distance;
    prevLength_ = 2;
    return CopyMatch(2, distance);
  }

  // After symbol 256, a set top bit means new tables follow inside this file; otherwise the file
  // ends and the next bit being 0 keeps the tables valid for the next solid file, while 1
  // invalidates them.
  bool ReadBlockEnd() {
    RefBits& in = *in_;
    if (in.Peek16() & 0x8000) {
      in.Skip(1);
      tablesValid_ = false;
      if (!ReadCodeTables()) return Fail("bad table inside the file"), false;
      return true;
    }
    tablesValid_ = (in.Peek16() & 0x4000) == 0;
    in.Skip(2);
    ended_ = true;
    return false;
  }

  // Tables start on a byte boundary. The first flag marks a PPM block, which this decoder rejects;
  // a clear second flag zeroes the old lengths, making the coming lengths absolute instead of
  // deltas.
  bool ReadCodeTables() {
    RefBits& in = *in_;
    if (in.bytePos > in.dataEnd()) return false;
    in.Align();
    uint32_t peek = in.Peek16();
    if (peek & 0x8000) return Fail("PPM block"), false;
    lowPrev_ = 0;
    lowRepeat_ = 0;
    if (!(peek & 0x4000)) std::memset(oldLengths_, 0, sizeof oldLengths_);
    in.Skip(2);
    uint8_t bl[20];
    // Twenty 4-bit code lengths for the length alphabet; 15 is followed by 4 bits z, where z = 0
    // means a real 15 and otherwise z + 2 zeros, so z = 3 writes 5 zeros.
    for (int i = 0; i < 20;) {
      uint32_t len = in.Read(4);
      if (len == 15) {
        uint32_t z = in.Read(4);
        if (z == 0) {
          bl[i++] = 15;
        } else {
          for (uint32_t j = 0; j < z + 2 && i < 20; j++) bl[i++] = 0;
        }
      } else {
        bl[i++] = static_cast<uint8_t>(len);
      }
    }
    bitLength_.Build(bl, 20);
    uint8_t lengths[404];
    for (int i = 0; i < 404;) {
      if (in.bytePos > in.dataEnd()) return false;
      uint32_t s = bitLength_.Decode(&in);
      if (s < 16) {
        // Lengths are added to the previous table's lengths modulo 16, which are all zero when the
        // tables were cleared.
        lengths[i] = static_cast<uint8_t>((s + oldLengths_[i]) & 15);
        i++;
      } else if (s < 18) {
        if (i == 0) return Fail("repeat before the first length"), false;
        // 16 and 17 repeat the previous length 3-10 or 11-138 times, clipped at the 404 entries;
        // 18 and 19 write zeros the same way.
        uint32_t n = s == 16 ? in.Read(3) + 3 : in.Read(7) + 11;
        for (; n > 0 && i < 404; n--, i++) lengths[i] = lengths[i - 1];
      } else {
        uint32_t n = s == 18 ? in.Read(3) + 3 : in.Read(7) + 11;
        for (; n > 0 && i < 404; n--) lengths[i++] = 0;
      }
    }
    tablesValid_ = true;
    if (in.bytePos > in.dataEnd()) return false;
    // The 404 lengths split as 299 main, 60 distance, 17 low-distance and 28 repeat-length
    // symbols, then stay as the base for the next delta table.
    main_.Build(lengths, 299);
    dist_.Build(lengths + 299, 60);
    low_.Build(lengths + 359, 17);
    rep_.Build(lengths + 376, 28);
    std::memcpy(oldLengths_, lengths, 404);
    // Counts table sets read, across calls.
    blocks++;
    return true;
  }

  std::vector<uint8_t> window_;
  uint32_t distBase_[60];
  uint32_t distBits_[60];
  RefBits* in_ = nullptr;
  Bytes* out_ = nullptr;
  uint64_t destSize_ = 0;
  std::string error_;
  bool ended_ = false;
  uint32_t unpackPos_ = 0;
  // Also bounds match distances in CopyMatch.
  uint64_t produced_ = 0;  // bytes since the start of the solid run
  uint32_t recent_[4] = {};
  uint32_t prevDist_ = 0, prevLength_ = 0;
  // lowRepeat_ counts the remaining matches that reuse lowPrev_.
  int32_t lowPrev_ = 0, lowRepeat_ = 0;
  bool tablesValid_ = false;
  uint8_t oldLengths_[404] = {};
  RefTable main_, dist_, low_, rep_, bitLength_;
};

// ---------------------------------------------------------------------------
// Test data.
// ---------------------------------------------------------------------------

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// Word salad with a small vocabulary: compressible, with matches at all
// distances.
Bytes Text(size_t n, uint32_t seed) {
  // Words end in spaces, so concatenation gives word-separated text.
  static const char* kWords[] = {"the ",     "archive ", "window ", "of ",       "a ",      "match ",
                                 "distance ", "length ", "table ",  "\n",        "code ",   "symbol ",
                                 "and ",      "block ",  "solid ",  "compress ", "bytes. ", "Vek "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
  // The last word may overshoot n, so the text is cut to exactly n bytes.
  return Bytes(s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
}

// Records of little-endian numbers: structured binary with periodic repeats.
Bytes Binary(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  uint32_t counter = 1000;
  while (b.size() < n) {
    // Each record is 16 bytes: a rising counter, a value below 7, an address-like value on a
    // 16-byte step, and a zero word.
    uint32_t rec[4] = {counter++, static_cast<uint32_t>(rng() % 7), static_cast<uint32_t>(0x00401000u + (rng() % 64) * 16), 0};
    for (uint32_t v : rec) {
      for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
  }
  b.resize(n);
  return b;
}

// ---------------------------------------------------------------------------
// Round trips.
// ---------------------------------------------------------------------------

struct File {
  Bytes data;
  bool solid;
};

// Compresses the files in order with one encoder and decodes them in order
// with one reference decoder. Returns the packed streams.
std::vector<Bytes> RoundTrip(const std::vector<File>& files, const LzOptions& options, LzStats* stats = nullptr) {
  // One encoder and one decoder for the whole list, so solid state carries from file to file.
  LzEncoder encoder(options);
  RefDecoder decoder;
  std::vector<Bytes> packed;
  for (size_t i = 0; i < files.size(); i++) {
    const File& f = files[i];
    packed.push_back(encoder.Compress(f.data.data(), f.data.size(), f.solid));
    Bytes out;
    std::string error = decoder.Decode(packed.back(), f.solid, f.data.size(), &out);
    EXPECT_EQ(error, "") << "file " << i << " (" << f.data.size() << " bytes)";
    EXPECT_TRUE(out == f.data) << "file " << i << " differs";
    // Later solid files depend on this one, so checking stops at the first failure.
    if (!error.empty() || out != f.data) break;
  }
  if (stats) *stats = encoder.Stats();
  return packed;
}

Bytes RoundTripOne(const Bytes& data, const LzOptions& options) {
  return RoundTrip({{data, false}}, options)[0];
}

LzOptions Level(int level) {
  LzOptions o;
  o.level = level;
  return o;
}

TEST(LzEncoder, SmallAndEdgeInputsAtEveryLevel) {
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {'x'}},
      {"two bytes", {0, 0}},
      {"run", Bytes(100000, 'a')},
      {"short text", Text(3000, 1)},
      {"binary", Binary(50000, 2)},
      {"random", RandomBytes(70000, 3)},
  };
  for (int level = 1; level <= 5; level++) {
    for (const auto& [name, data] : inputs) {
      SCOPED_TRACE(std::string(name) + " at level " + std::to_string(level));
      Bytes packed = RoundTripOne(data, Level(level));
      if (std::string(name) == "run") {
        // Symbol 258 repeats whole 258-byte matches at about a bit each.
        EXPECT_LT(packed.size(), 200u);
      }
      if (data.size() >= 1000) {
        // Incompressible data grows by the tables and a fraction of a bit per byte.
        EXPECT_LT(packed.size(), data.size() + data.size() / 200 + 300);
      }
    }
  }
}


// Streams that the real decoder must reproduce too.
struct Case {
  std::vector<File> files;
  std::vector<Bytes> packed;
};

// Decodes packed streams in order with one LzDecoder over memory pipes.
void CheckWithLzDecoder(const Case& c) {
  DataPipe pipe;
  LzDecoder decoder(&pipe);
  for (size_t i = 0; i < c.files.size(); i++) {
    const Bytes& want = c.files[i].data;
    // One spare byte, so an extra written byte shows up in unpackedWritten.
    Bytes got(want.size() + 1, 0xEE);
    pipe.Reset();
    pipe.SetMemoryInput(c.packed[i].data(), c.packed[i].size());
    pipe.SetMemoryOutput(got.data(), got.size());
    decoder.SetDestSize(want.size());
    decoder.Decode(LzEncoder::kMethodVersion, c.files[i].solid);
    ASSERT_EQ(pipe.unpackedWritten, static_cast<int64_t>(want.size())) << "file " << i;
    got.resize(want.size());
    ASSERT_TRUE(got == want) << "file " << i << " differs";
  }
}

// A set of unlike files for solid runs.
std::vector<File> MixedFiles(uint32_t seed, size_t count) {
  std::vector<File> files;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < count; i++) {
    // About a quarter of the files are under 40 bytes; the rest span 200 to 30199 bytes.
    size_t size = rng() % 4 == 0 ? rng() % 40 : 200 + rng() % 30000;
    Bytes data;
    switch (rng() % 4) {
      case 0:
        data = Text(size, rng());
        break;
      case 1:
        data = Binary(size, rng());
        break;
      case 2:
        data = RandomBytes(size, rng());
        break;
      default:
        // A copy of an earlier file, if any.
        data = files.empty() ? Text(size, rng()) : files[rng() % files.size()].data;
        break;
    }
    // Every file after the first continues the solid run.
    files.push_back({data, i > 0});
  }
  return files;
}

TEST(LzEncoder, LargeInputWrapsTheWindow) {
  // 4 MiB of noise; a repeat of its start at exactly the window distance
  // (the largest a distance can be) and at one byte less; fresh noise; a
  // repeat from further back than the window, which cannot be matched; and
  // text across the second wrap of the window (at 8 MiB), where matches and
  // their sources straddle the window's end.
  const size_t half = 1 << 19;
  Bytes noise = RandomBytes(kWindowBytes, 11);
  Bytes data = noise;
  data.insert(data.end(), noise.begin(), noise.begin() + half);
  data.insert(data.end(), noise.begin() + half + 1, noise.begin() + 2 * half + 1);
  Bytes fresh = RandomBytes(1 << 20, 12);
  data.insert(data.end(), fresh.begin(), fresh.end());
  data.insert(data.end(), noise.begin() + (1 << 20) + 16, noise.begin() + (1 << 20) + 16 + half);
  Bytes text = Text(2 << 20, 13);
  data.insert(data.end(), text.begin(), text.end());
  ASSERT_GT(data.size(), 2 * kWindowBytes);
  // The first noise, the fresh noise and the copy from beyond the window cannot be matched; the
  // exact-window copy at level 4 adds `missed`, and `half` leaves room for overhead.
  const size_t incompressible = kWindowBytes + (1 << 20) + half;
  // The tree of the best levels skips the one distance of the full window.
  for (auto [level, missed] : {std::pair{3, size_t{0}}, std::pair{4, half}}) {
    SCOPED_TRACE(level);
    Case c{{{data, false}}, {}};
    c.packed = RoundTrip(c.files, Level(level));
    EXPECT_LT(c.packed[0].size(), incompressible + missed + half);
    EXPECT_GT(c.packed[0].size(), incompressible);
    CheckWithLzDecoder(c);
  }
}

TEST(LzEncoder, SolidRunsOfSmallFiles) {
  std::vector<File> files = MixedFiles(21, 120);
  files[60].solid = false;  // a new solid run starts in the middle
  size_t plain = 0;
  {
    LzEncoder encoder(Level(3));
    // Baseline: every file packed on its own, with nothing shared between files.
    for (const File& f : files) plain += encoder.Compress(f.data.data(), f.data.size(), false).size();
  }
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    LzStats stats;
    Case c{files, {}};
    c.packed = RoundTrip(files, Level(level), &stats);
    size_t total = 0;
    for (size_t i = 0; i < files.size(); i++) {
      total += c.packed[i].size();
      // A file seen before in the same run costs next to nothing.
      bool seen = false;
      // Only files from the same run count, since files[60] restarts it.
      for (size_t j = i > 60 ? 60 : 0; j < i; j++) seen = seen || (files[j].data == files[i].data);
      // Level 1 and the run's first file are exempt.
      if (seen && level > 1 && files[i].solid) {
        EXPECT_LT(c.packed[i].size(), files[i].data.size() / 20 + 400) << i;
      }
    }
    EXPECT_LT(total, plain);
    EXPECT_GT(stats.reusedTables, 0u);
    CheckWithLzDecoder(c);
  }
}

// Arbitrary legal choices everywhere: every symbol kind, block ends, table
// forms and run codes turn up, and every stream must decode.
TEST(LzEncoder, RandomChoicesReachEveryForm) {
  LzStats sum;
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    LzOptions o;
    o.chaosSeed = seed;
    o.level = 1 + static_cast<int>(seed % 5);
    o.maxBlockSize = seed % 3 == 0 ? 3000 : 0;
    Case c{MixedFiles(seed, 25), {}};
    LzStats stats;
    c.packed = RoundTrip(c.files, o, &stats);
    CheckWithLzDecoder(c);
    const uint64_t* from = &stats.literals;
    uint64_t* to = &sum.literals;
    // Adds LzStats counter by counter, treating it as consecutive uint64_t fields starting at
    // literals.
    for (size_t k = 0; k < sizeof(LzStats) / sizeof(uint64_t); k++) to[k] += from[k];
  }
  EXPECT_GT(sum.literals, 0u);
  EXPECT_GT(sum.longMatches, 0u);
  EXPECT_GT(sum.shortMatches, 0u);
  EXPECT_GT(sum.repeatLast, 0u);
  for (int k = 0; k < 4; k++) EXPECT_GT(sum.recentMatches[k], 0u) << k;
  EXPECT_GT(sum.lowDistExplicit, 0u);
  EXPECT_GT(sum.deltaTables, 0u);
  EXPECT_GT(sum.tableSets, sum.deltaTables);
  for (int k = 0; k < 4; k++) EXPECT_GT(sum.runCodes[k], 0u) << k;
  EXPECT_GT(sum.reusedTables, 0u);
  EXPECT_GT(sum.newTablesInFile, 0u);
  EXPECT_GT(sum.endKeepTables, 0u);
  EXPECT_GT(sum.endNewTables, 0u);
}

// Records whose second half repeats bytes from exactly 1000 back: with the
// recent-distance symbols off, that is a run of long matches with one low
// distance part, the case for low-distance symbol 16.
Bytes PeriodicRecords(size_t records, uint32_t seed) {
  std::mt19937 rng(seed);
  // The first 1000 bytes give the later copies a source.
  Bytes b = RandomBytes(1000, seed);
  for (size_t r = 0; r < records; r++) {
    for (int k = 0; k < 24; k++) b.push_back(static_cast<uint8_t>(rng()));
    // Reads the byte exactly 1000 behind the current end, so each 24-byte half repeats distance
    // 1000.
    for (int k = 0; k < 24; k++) b.push_back(b[b.size() - 1000]);
  }
  return b;
}

TEST(LzEncoder, LowDistanceRepeat) {
  LzOptions o = Level(3);
  o.allowRecentDist = false;
  o.allowRepeatLast = false;
  // The second file continues the solid run.
  Case c{{{PeriodicRecords(3000, 31), false}, {PeriodicRecords(100, 32), true}}, {}};
  LzStats stats;
  c.packed = RoundTrip(c.files, o, &stats);
  CheckWithLzDecoder(c);
  EXPECT_GT(stats.lowDistRepeats, 100u);
  EXPECT_EQ(stats.recentMatches[0] + stats.repeatLast, 0u);
}

TEST(LzEncoder, OptionsForceOrForbidForms) {
  struct Variant {
    const char* name;
    void (*set)(LzOptions*);
    bool (*check)(const LzStats&, size_t files);
  };
  const Variant variants[] = {
      {"no recent distances", [](LzOptions* o) { o->allowRecentDist = false; },
       [](const LzStats& s, size_t) {
         return s.recentMatches[0] + s.recentMatches[1] + s.recentMatches[2] + s.recentMatches[3] == 0;
       }},
      {"no repeat-last", [](LzOptions* o) { o->allowRepeatLast = false; },
       [](const LzStats& s, size_t) { return s.repeatLast == 0; }},
      {"no short matches", [](LzOptions* o) { o->allowShortMatch = false; },
       [](const LzStats& s, size_t) { return s.shortMatches == 0; }},
      {"no long matches", [](LzOptions* o) { o->allowLongMatch = false; },
       [](const LzStats& s, size_t) { return s.longMatches == 0 && s.shortMatches > 0; }},
      {"literals only",
       [](LzOptions* o) { o->allowLongMatch = o->allowShortMatch = false; },
       [](const LzStats& s, size_t) { return s.longMatches + s.shortMatches + s.recentMatches[0] == 0; }},
      {"no run codes", [](LzOptions* o) { o->allowRunCodes = false; },
       [](const LzStats& s, size_t) { return s.runCodes[0] + s.runCodes[1] + s.runCodes[2] + s.runCodes[3] == 0; }},
      {"absolute tables", [](LzOptions* o) { o->tableCoding = LzOptions::TableCoding::Absolute; o->maxBlockSize = 5000; },
       [](const LzStats& s, size_t) { return s.deltaTables == 0 && s.newTablesInFile > 0; }},
      {"delta tables", [](LzOptions* o) { o->tableCoding = LzOptions::TableCoding::Delta; o->maxBlockSize = 5000; },
       [](const LzStats& s, size_t) { return s.deltaTables == s.tableSets && s.newTablesInFile > 0; }},
      {"end with new tables", [](LzOptions* o) { o->fileEnd = LzOptions::FileEnd::NewTables; },
       [](const LzStats& s, size_t n) { return s.endNewTables == n && s.reusedTables == 0; }},
      {"end keeping tables", [](LzOptions* o) { o->fileEnd = LzOptions::FileEnd::KeepTables; },
       [](const LzStats& s, size_t n) { return s.endKeepTables == n && s.reusedTables > 0; }},
  };
  std::vector<File> files = MixedFiles(41, 30);
  for (const Variant& v : variants) {
    for (int level : {2, 4}) {
      SCOPED_TRACE(std::string(v.name) + " at level " + std::to_string(level));
      LzOptions o = Level(level);
      v.set(&o);
      LzStats stats;
      Case c{files, {}};
      c.packed = RoundTrip(files, o, &stats);
      EXPECT_TRUE(v.check(stats, files.size()));
      CheckWithLzDecoder(c);
    }
  }
}

TEST(LzEncoder, ReferenceDecoderNoticesDamage) {
  // Guards the harness itself: a flipped bit must not pass unnoticed.
  Bytes data = Text(20000, 51);
  Bytes packed = RoundTripOne(data, Level(3));
  // Flips a bit near the start, the middle and the end of the stream.
  for (size_t at : {size_t{40}, packed.size() / 2, packed.size() - 2}) {
    Bytes bad = packed;
    bad[at] ^= 0x10;
    RefDecoder decoder;
    Bytes out;
    std::string error = decoder.Decode(bad, false, data.size(), &out);
    EXPECT_TRUE(!error.empty() || out != data) << at;
  }
}

TEST(LzHuffman, LengthsAreLimitedAndComplete) {
  std::vector<std::vector<uint32_t>> sets;
  std::vector<uint32_t> fib(40);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];
  sets.push_back(fib);  // would need 39 bits without a limit
  std::mt19937 rng(61);
  for (int n : {2, 3, 20, 299}) {
    std::vector<uint32_t> f(static_cast<size_t>(n));
    // Frequencies are 0 or powers of two up to 2^23; setting the first two to 1 gives at least two
    // used symbols.
    for (auto& x : f) x = rng() % 3 == 0 ? 0 : 1u << (rng() % 24);
    f[0] = 1;
    f[1] = 1;
    sets.push_back(f);
  }
  for (const auto& f : sets) {
    std::vector<uint8_t> len(f.size());
    lz::BuildCodeLengths(f.data(), static_cast<int>(f.size()), 15, len.data());
    // Kraft sum in units of 2^-15: a complete code sums to exactly 2^15.
    uint64_t kraft = 0;
    for (size_t s = 0; s < f.size(); s++) {
      EXPECT_LE(len[s], 15);
      EXPECT_EQ(len[s] == 0, f[s] == 0) << s;
      if (len[s]) kraft += 1u << (15 - len[s]);
    }
    EXPECT_EQ(kraft, 1u << 15);
    // Canonical codes read back through the decoder's table.
    std::vector<uint16_t> codes(f.size());
    lz::BuildCanonicalCodes(len.data(), static_cast<int>(f.size()), codes.data());
    RefTable table;
    table.Build(len.data(), static_cast<uint32_t>(f.size()));
    for (size_t s = 0; s < f.size(); s++) {
      if (!len[s]) continue;
      // Left-justifies the code in 16 bits and splits it into two bytes for RefBits.
      Bytes bytes{static_cast<uint8_t>(codes[s] << (16 - len[s]) >> 8), static_cast<uint8_t>(codes[s] << (16 - len[s]))};
      RefBits in(bytes);
      EXPECT_EQ(table.Decode(&in), s);
      // The table must consume exactly the code's length in bits.
      EXPECT_EQ(in.bytePos * 8 + in.bitPos, len[s]);
    }
  }
  // A single used symbol still gets a one-bit code and every other symbol none.
  uint32_t one[5] = {0, 0, 7, 0, 0};
  uint8_t len[5];
  lz::BuildCodeLengths(one, 5, 15, len);
  EXPECT_EQ(len[2], 1);
  EXPECT_EQ(len[0] + len[1] + len[3] + len[4], 0);
}

}  // namespace
