// The compressor's PPM blocks and mixed LZ/PPM streams decode to their
// input: every order class, small heaps that restart the model, kinds
// switching inside files and across a solid run, escape bytes and the
// escape commands for repeats.
#include "vekpack/ppm_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sanitizer builds run less data through the same cases.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kScale = 4;
#else
// Every size divided by kScale shrinks by four in address-sanitizer builds; thresholds divided by
// it shrink the same way.
constexpr size_t kScale = 1;
#endif

// A missing corpus file gives an empty result, because a failed ifstream reads nothing; callers
// then fall back to generated data.
Bytes Corpus(const char* name) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/../shared/bench-corpus/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Seeded, so each seed always yields the same text, cut to exactly `size` bytes.
Bytes Text(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* words[] = {"the ", "model ", "of ", "escape ", "context ", "\n", "symbols, ", "order "};
  Bytes data;
  while (data.size() < size) {
    const char* w = words[random() % 8];
    data.insert(data.end(), w, w + strlen(w));
  }
  data.resize(size);
  return data;
}

Bytes Binary(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data;
  while (data.size() < size) {
    uint32_t v = random();
    // Bytes 0, 4, 8 and 12 of each 16-byte record come from the random value, and the rest equal
    // their index. A quarter of the records are followed by 300 zeros, which gives long runs.
    for (int i = 0; i < 16; i++) data.push_back(static_cast<uint8_t>(i % 4 == 0 ? v >> i : i));
    if (random() % 4 == 0) data.insert(data.end(), 300, 0);
  }
  data.resize(size);
  return data;
}

class Decoder {
 public:
  Decoder() : decoder(&pipe) {}
  Bytes Decode(const Bytes& packed, size_t size, bool solid) {
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(packed.data(), packed.size());
    // The extra 1024 bytes let an overlong decode show up as a size mismatch. memoryRemaining is
    // subtracted to get the count actually written.
    Bytes out(size + 1024);
    pipe.SetMemoryOutput(out.data(), out.size());
    decoder.SetDestSize(size);
    // One Decoder serves a whole sequence of files, so a solid decode can continue from the state
    // the previous call left.
    decoder.Decode(LzEncoder::kMethodVersion, solid);
    out.resize(out.size() - pipe.memoryRemaining);
    // The decoder must consume exactly the packed bytes, no fewer.
    EXPECT_EQ(pipe.packedRemaining, 0u) << "packed bytes left unread";
    return out;
  }
  DataPipe pipe;
  LzDecoder decoder;
};

// The caller keeps one encoder and one decoder across calls so that their solid state stays
// matched.
void ExpectRoundTrip(MixedEncoder& encoder, Decoder& decoder, const Bytes& data, bool solid, const char* what) {
  Bytes packed = encoder.Compress(data.data(), data.size(), solid);
  Bytes got = decoder.Decode(packed, data.size(), solid);
  ASSERT_EQ(got.size(), data.size()) << what;
  EXPECT_TRUE(got == data) << what;
}

TEST(PpmEncoder, EveryOrderClass) {
  Bytes text = Corpus("text.txt");
  if (text.size() < 400000) text = Text(400000, 1);
  text.resize(400000 / kScale);
  for (int order : {2, 4, 6, 8, 16, 64}) {
    SCOPED_TRACE(order);
    PpmOptions ppm;
    ppm.use = PpmOptions::Use::Always;
    ppm.order = order;
    ppm.heapMiB = 8;
    MixedEncoder encoder(LzOptions(), ppm);
    Decoder decoder;
    ExpectRoundTrip(encoder, decoder, text, false, "text");
    // With Use::Always every input byte must be coded in PPM blocks.
    EXPECT_EQ(encoder.Stats().ppmBytes, text.size());
  }
}

TEST(PpmEncoder, SmallHeapRestartsManyTimes) {
  Bytes data = Corpus("x86.dll");
  Bytes more = Corpus("text.txt");
  if (data.empty() || more.empty()) {
    data = Binary(1 << 20, 2);
    more = Text(2 << 20, 3);
  }
  data.insert(data.end(), more.begin(), more.end());
  data.resize(std::min<size_t>(data.size(), (3u << 20) / kScale));
  PpmOptions ppm;
  ppm.use = PpmOptions::Use::Always;
  ppm.order = 16;
  ppm.heapMiB = 1;
  MixedEncoder encoder(LzOptions(), ppm);
  Decoder decoder;
  ExpectRoundTrip(encoder, decoder, data, false, "dll and text");
  // A 1 MiB heap forces the model to restart. Under sanitizers 3u / 4 is 0, so no restart count is
  // required there.
  EXPECT_GE(encoder.Stats().restarts, 3u / kScale);
}

TEST(PpmEncoder, EscapeCommandsAndEscapeBytes) {
  // Repeats of every kind, the escape byte in the data, and a chosen escape
  // byte that is common in it.
  Bytes data = Text(100000, 4);
  Bytes bin = Binary(50000, 5);
  data.insert(data.end(), bin.begin(), bin.end());
  // Appending a 40000-byte copy of earlier data, then 1000 'z' bytes, creates long matches and a
  // run.
  data.insert(data.end(), data.begin() + 1000, data.begin() + 41000);
  data.insert(data.end(), 1000, 'z');
  for (int escape : {-1, 2, int{'e'}, 0}) {
    SCOPED_TRACE(escape);
    PpmOptions ppm;
    ppm.use = PpmOptions::Use::Always;
    ppm.order = 4;
    ppm.escape = escape;
    ppm.minMatch = 4;
    MixedEncoder encoder(LzOptions(), ppm);
    Decoder decoder;
    ExpectRoundTrip(encoder, decoder, data, false, "repeats");
    EXPECT_GT(encoder.Stats().matches, 100u);
    EXPECT_GT(encoder.Stats().runs, 10u);
    // Escaped literals are only required when a non-negative escape byte is chosen.
    if (escape >= 0) {
      EXPECT_GT(encoder.Stats().escapedLiterals, 0u);
    }
  }
}

TEST(PpmEncoder, MixedFilesAndSolidRuns) {
  // Text and binary segments alternate inside files and from file to file;
  // the automatic choice puts text into PPM blocks and the rest into LZ.
  Bytes files[5];
  for (int i = 0; i < 5; i++) {
    for (int k = 0; k < 4; k++) {
      Bytes part = (i + k) % 2 ? Binary(40000 / kScale, 10 * i + k) : Text(60000 / kScale, 10 * i + k);
      files[i].insert(files[i].end(), part.begin(), part.end());
    }
  }
  // This file is not scaled by kScale.
  files[3] = Text(30000, 99);  // a whole text file after a mixed one
  for (bool solid : {true, false}) {
    SCOPED_TRACE(solid ? "solid" : "separate");
    PpmOptions ppm;
    ppm.use = PpmOptions::Use::Auto;
    ppm.segmentSize = 20000 / kScale;
    ppm.heapMiB = 2;
    for (auto fileEnd : {LzOptions::FileEnd::KeepTables, LzOptions::FileEnd::NewTables}) {
      LzOptions lz;
      lz.fileEnd = fileEnd;
      MixedEncoder encoder(lz, ppm);
      Decoder decoder;
      // The first file of a run is never solid, because no earlier state exists.
      for (int i = 0; i < 5; i++) ExpectRoundTrip(encoder, decoder, files[i], solid && i > 0, "file");
      EXPECT_GT(encoder.Stats().switches, 10u);
      EXPECT_GT(encoder.Stats().ppmBytes, 200000u / kScale);
      EXPECT_GT(encoder.Stats().lzBytes, 200000u / kScale);
    }
  }
}

TEST(PpmEncoder, AutomaticChoiceTakesPpmForText) {
  Bytes text = Corpus("text.txt");
  if (text.size() < 300000) text = Text(300000, 6);
  text.resize(300000);
  Bytes bin = Binary(300000, 7);
  PpmOptions ppm;
  ppm.use = PpmOptions::Use::Auto;
  MixedEncoder encoder(LzOptions(), ppm);
  Decoder decoder;
  ExpectRoundTrip(encoder, decoder, text, false, "text");
  EXPECT_EQ(encoder.Stats().ppmBytes, text.size());
  ExpectRoundTrip(encoder, decoder, bin, false, "binary");
  EXPECT_EQ(encoder.Stats().lzBytes, bin.size());
}

}  // namespace
