// Streams of the archiver's own compressor decode to their input, with
// every encoding choice it can be pushed to, alone and as solid runs. The
// compressor is built natively only.
#if __has_include("vekpack/lz_encoder.h")
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "vekpack/lz_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole named file in binary; if it cannot be opened, the stream is in a failed state
// and the vector comes back empty, which callers take as the cue to use synthetic data instead.
Bytes Corpus(const char* name) {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/../shared/bench-corpus/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text-like and binary-like data that needs no files.
Bytes Synthetic(size_t size, uint32_t seed) {
  // A fixed seed gives the same bytes on every run, so a failing case reproduces.
  std::mt19937 random(seed);
  static const char* words[] = {"window ", "decoder ", "match ", "the ", "of ", "distance ", "\n", "table "};
  Bytes data;
  while (data.size() < size) {
    // About one step in five appends 0 to 39 random bytes for binary-like stretches; the others
    // append a word for repetitive text. The last step can overshoot, so the result is trimmed to
    // size afterwards.
    if (random() % 5 == 0) {
      for (int i = random() % 40; i > 0; i--) data.push_back(static_cast<uint8_t>(random()));
    } else {
      const char* w = words[random() % 8];
      data.insert(data.end(), w, w + strlen(w));
    }
  }
  data.resize(size);
  return data;
}

class RoundTrip {
 public:
  RoundTrip() : decoder(&pipe) {}
  // The pipe is reset on every call but the decoder is kept, so a solid file can reach back into
  // the window and tables left by the previous one. The 1024 spare output bytes let any output
  // past the size show up as a length mismatch.
  Bytes Decode(const Bytes& packed, size_t size, bool solid) {
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(packed.data(), packed.size());
    Bytes out(size + 1024);
    pipe.SetMemoryOutput(out.data(), out.size());
    decoder.SetDestSize(size);
    decoder.Decode(LzEncoder::kMethodVersion, solid);
    // memoryRemaining is the unused tail of the output buffer, so this keeps only what the decoder
    // wrote.
    out.resize(out.size() - pipe.memoryRemaining);
    return out;
  }
  DataPipe pipe;
  LzDecoder decoder;
};

TEST(LzRoundTrip, EveryEncodingChoiceDecodes) {
  Bytes text = Corpus("text.txt");
  Bytes dll = Corpus("x86.dll");
  // Both inputs fall back together. The slices below reach 160000 bytes of text and 80000 of the
  // binary, which 1 MiB of synthetic data covers.
  if (text.empty() || dll.empty()) {
    text = Synthetic(1 << 20, 1);
    dll = Synthetic(1 << 20, 2);
  }
  struct Variant {
    const char* name;
    void (*apply)(LzOptions&);
  } variants[] = {
      {"default", [](LzOptions&) {}},
      {"fastest", [](LzOptions& o) { o.level = 1; }},
      {"best", [](LzOptions& o) { o.level = 5; }},
      {"small blocks, delta tables", [](LzOptions& o) {
         o.maxBlockSize = 3000;
         o.tableCoding = LzOptions::TableCoding::Delta;
       }},
      {"absolute tables, no run codes", [](LzOptions& o) {
         o.maxBlockSize = 5000;
         o.tableCoding = LzOptions::TableCoding::Absolute;
         o.allowRunCodes = false;
       }},
      {"long matches only", [](LzOptions& o) {
         o.allowRepeatLast = o.allowRecentDist = o.allowShortMatch = o.allowLowDistRepeat = false;
       }},
      {"no long matches", [](LzOptions& o) { o.allowLongMatch = false; }},
      {"chaos 1", [](LzOptions& o) { o.chaosSeed = 1; o.maxBlockSize = 20000; }},
      {"chaos 2", [](LzOptions& o) { o.chaosSeed = 2; }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    LzOptions options;
    v.apply(options);
    // Three solid files and a fresh one; the first two end with either
    // form of the end bits.
    for (auto end : {LzOptions::FileEnd::KeepTables, LzOptions::FileEnd::NewTables}) {
      options.fileEnd = end;
      // A fresh encoder and decoder for each end form, so no state leaks between the two passes.
      LzEncoder encoder(options);
      RoundTrip rt;
      const Bytes parts[] = {Bytes(text.begin(), text.begin() + 120000), Bytes(dll.begin(), dll.begin() + 80000),
                             Bytes(text.begin() + 100000, text.begin() + 160000), Bytes(dll.begin() + 5000, dll.begin() + 9000)};
      for (int i = 0; i < 4; i++) {
        // File 0 starts fresh, files 1 and 2 continue it solidly, and file 3 starts over, so it
        // must decode without the earlier window or tables.
        bool solid = i > 0 && i < 3;
        Bytes packed = encoder.Compress(parts[i].data(), parts[i].size(), solid);
        Bytes got = rt.Decode(packed, parts[i].size(), solid);
        ASSERT_EQ(got.size(), parts[i].size()) << "file " << i;
        ASSERT_TRUE(got == parts[i]) << "file " << i;
      }
    }
  }
}

TEST(LzRoundTrip, WholeCorpusFilesAcrossTheWindowEnd) {
  // Longer than the window, so that matches and flushes wrap around it.
  Bytes data = Corpus("text.txt");
  if (data.empty()) data = Synthetic(4 << 20, 3);
  Bytes more = Corpus("x86.dll");
  if (more.empty()) more = Synthetic(1 << 20, 4);
  // The min caps the appended part at the binary's real size, so a short file is not read past its
  // end.
  data.insert(data.end(), more.begin(), more.begin() + std::min<size_t>(more.size(), 600000));
  LzEncoder encoder;
  RoundTrip rt;
  Bytes packed = encoder.Compress(data.data(), data.size(), false);
  Bytes got = rt.Decode(packed, data.size(), false);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

}  // namespace
#endif
