// The PPM model against an independent implementation of the same model:
// Debian's python3-ppmd codes with another format's range coder, so our
// model is driven here with that coder (test support) and both outputs must
// agree byte for byte. A round trip through our own coder could not see a
// rule that encoder and decoder get wrong alike; this can. Skipped where
// python3-ppmd is missing (scripts/setup installs it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ppmd7_coder.h"
#include "vekpack/ppm_encode_step.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sanitizer builds run a quarter of the data: the same cases, fewer bytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kScale = 4;
#else
constexpr size_t kScale = 1;
#endif

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes Corpus(const char* name) { return ReadFile(std::string(VEK_SOURCE_DIR) + "/../shared/bench-corpus/" + name); }

const char* FindPython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string probe = std::string(python) + " -c 'import ppmd' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return nullptr;
}

// Text with words, numbers and punctuation; stretches of random bytes;
// binary records; long runs; every byte value.
Bytes Varied(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* words[] = {"model ", "context ", "escape ", "the ", "of ", "symbol ", "\n", "frequency ",
                                "Order", ", ", "(heap) ", "0x3CDD "};
  Bytes data;
  while (data.size() < size) {
    switch (random() % 10) {
      case 0:
        for (int i = random() % 300; i > 0; i--) data.push_back(static_cast<uint8_t>(random()));
        break;
      case 1: {
        uint8_t b = static_cast<uint8_t>(random());
        data.insert(data.end(), random() % 400, b);
        break;
      }
      case 2:
        for (uint32_t i = 0, v = random(); i < 64; i++, v += 0x01010101) {
          for (int k = 0; k < 4; k++) data.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        break;
      case 3:
        for (int i = 0; i < 256; i++) data.push_back(static_cast<uint8_t>(i * 7 + seed));
        break;
      default:
        for (int i = random() % 40; i > 0; i--) {
          const char* w = words[random() % 12];
          data.insert(data.end(), w, w + strlen(w));
        }
    }
  }
  data.resize(size);
  return data;
}

struct Case {
  int order;
  uint32_t memory;
  Bytes data;
};

Bytes EncodeOurs(const Case& c, uint32_t* restarts) {
  PpmModel model;
  EXPECT_TRUE(model.Start(c.memory, c.order));
  Bytes out;
  Ppmd7RangeEncoder coder(&out);
  for (uint8_t b : c.data) PpmEncodeByte(model, coder, b);
  coder.Flush();
  *restarts = model.restarts;
  return out;
}

// Decodes until the first difference; returns the count of bytes equal.
size_t DecodeOurs(const Case& c, const Bytes& packed) {
  PpmModel model;
  EXPECT_TRUE(model.Start(c.memory, c.order));
  Ppmd7RangeDecoder coder(packed.data(), packed.size());
  for (size_t i = 0; i < c.data.size(); i++) {
    int b = model.DecodeByte(coder);
    if (b != c.data[i]) return i;
  }
  return c.data.size();
}

TEST(PpmModelCheck, AgreesWithAnIndependentImplementation) {
  const char* python = FindPython();
  if (python == nullptr) GTEST_SKIP() << "python3-ppmd is not installed";

  Bytes text = Corpus("text.txt");
  Bytes dll = Corpus("x86.dll");
  if (text.size() < (3u << 20)) text = Varied(3 << 20, 11);
  if (dll.size() < (1u << 20)) dll = Varied(1 << 20, 12);
  auto slice = [](const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + from, b.begin() + from + n / kScale);
  };
  auto varied = [](size_t n, uint32_t seed) { return Varied(n / kScale, seed); };

  std::vector<Case> cases = {
      // Large heaps: no restart, the model's statistics at every order.
      {6, 16 << 20, slice(text, 0, 1 << 20)},
      {2, 4 << 20, slice(text, 1 << 20, 300000)},
      {4, 8 << 20, slice(dll, 0, 600000)},
      {16, 16 << 20, slice(text, 2 << 20, 400000)},
      {64, 32 << 20, varied(300000, 1)},
      // Small heaps: many restarts, the free-block merge and units taken
      // from the text area.
      {8, 1 << 20, varied(1500000, 2)},
      {64, 1 << 20, slice(text, 0, 800000)},
      {32, 300000, slice(dll, 300000, 400000)},
      {3, 64 << 10, varied(200000, 3)},
      {12, 100000, slice(text, 500000, 200000)},
      {5, 2048 + 12 * 100, varied(60000, 4)},
  };

  char dirTemplate[] = "/tmp/vek-ppmcheck.XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  std::string dir = dirTemplate;
  std::string script =
      "import ppmd, io, sys\n"
      "d = sys.argv[1]\n"
      "for line in open(d + '/cases'):\n"
      "    i, order, mem = map(int, line.split())\n"
      "    data = open('%s/%d.in' % (d, i), 'rb').read()\n"
      "    out = io.BytesIO()\n"
      "    e = ppmd.Ppmd7Encoder(out, order, mem)\n"
      "    e.encode(data)\n"
      "    e.flush()\n"
      "    e.close()\n"
      "    open('%s/%d.out' % (d, i), 'wb').write(out.getvalue())\n";
  {
    std::ofstream list(dir + "/cases");
    for (size_t i = 0; i < cases.size(); i++) {
      WriteFile(dir + "/" + std::to_string(i) + ".in", cases[i].data);
      list << i << " " << cases[i].order << " " << cases[i].memory << "\n";
    }
    std::ofstream(dir + "/encode.py") << script;
  }
  std::string command = std::string(python) + " " + dir + "/encode.py " + dir;
  ASSERT_EQ(std::system(command.c_str()), 0);

  uint64_t totalBytes = 0;
  uint64_t totalRestarts = 0;
  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE("order " + std::to_string(c.order) + ", heap " + std::to_string(c.memory) + ", case " +
                 std::to_string(i));
    Bytes theirs = ReadFile(dir + "/" + std::to_string(i) + ".out");
    ASSERT_GT(theirs.size(), c.data.size() / 100);
    uint32_t restarts = 0;
    Bytes ours = EncodeOurs(c, &restarts);
    size_t same = 0;
    while (same < ours.size() && same < theirs.size() && ours[same] == theirs[same]) same++;
    EXPECT_EQ(same, std::max(ours.size(), theirs.size())) << "streams differ at byte " << same << " of "
                                                        << theirs.size();
    EXPECT_EQ(DecodeOurs(c, theirs), c.data.size()) << "their stream decodes differently";
    totalBytes += c.data.size();
    totalRestarts += restarts;
  }
  // The small heaps must have made the model start over many times.
  EXPECT_GT(totalRestarts, 50u / kScale);
  std::printf("[          ] %llu bytes in %zu cases, %llu model restarts\n",
              static_cast<unsigned long long>(totalBytes), cases.size(),
              static_cast<unsigned long long>(totalRestarts));
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
