// Stand-in for libFuzzer where clang is not at hand: runs the target on
// every file named on the command line (folders: every file in them), then
// on -runs=N random mutations of those inputs (or of empty input).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the target linked with this file; main calls it once per corpus file, then once per
// mutation, and ignores its result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Reads raw bytes; a file that cannot be opened yields an empty input, not an error.
Bytes ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Applies one to four random edits in place; each edit reads the size anew, so it sees what the
// previous edit left.
void Mutate(Bytes& data, std::mt19937& random, const std::vector<Bytes>& corpus) {
  int steps = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < steps; i++) {
    size_t size = data.size();
    switch (random() % 6) {
      case 0:  // flip a bit
        if (size) data[random() % size] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 1:  // set a byte
        if (size) data[random() % size] = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
        break;
      case 2:  // insert bytes
        // Inserts 1 to 16 copies of one random byte at a position from 0 to size, so appending is
        // possible.
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(size ? random() % (size + 1) : 0),
                    1 + random() % 16, static_cast<uint8_t>(random()));
        break;
      case 3:  // erase bytes
        if (size) {
          size_t at = random() % size;
          // Clamped to the end: with size 12, at 10 and 16 drawn, only 2 bytes go.
          size_t n = std::min<size_t>(1 + random() % 16, size - at);
          data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:  // truncate
        // Keeps a prefix of 0 to size-1 bytes, so a non-empty input always shrinks.
        if (size) data.resize(random() % size);
        break;
      default: {  // splice in a piece of another input
        if (corpus.empty()) break;
        const Bytes& other = corpus[random() % corpus.size()];
        if (other.empty()) break;
        size_t from = random() % other.size();
        size_t n = std::min<size_t>(1 + random() % 256, other.size() - from);
        size_t at = size ? random() % size : 0;
        // Overwrites instead of inserting, growing the vector when the piece runs past its end:
        // size 4, at 3, n 5 gives 8 bytes.
        data.resize(std::max(size, at + n));
        std::memcpy(data.data() + at, other.data() + from, n);
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  unsigned seed = 1;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::strtol(arg.c_str() + 6, nullptr, 10);
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = static_cast<unsigned>(std::strtoul(arg.c_str() + 6, nullptr, 10));
    } else if (arg[0] == '-') {
      continue;  // other libFuzzer flags mean nothing here
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) corpus.push_back(ReadWholeFile(entry.path()));
      }
    } else {
      corpus.push_back(ReadWholeFile(arg));
    }
  }
  // Each corpus input runs once unchanged first; without -runs, runs stays 0 and nothing else
  // runs.
  for (const Bytes& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
  // The same seed and the same inputs in the same order repeat the same mutations.
  std::mt19937 random(seed);
  for (long run = 0; run < runs; run++) {
    // With no corpus, mutations start from empty input and splicing does nothing, so only
    // insertion can grow it.
    Bytes data = corpus.empty() ? Bytes() : corpus[random() % corpus.size()];
    Mutate(data, random, corpus);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  printf("%zu inputs and %ld mutations ran\n", corpus.size(), runs);
  return 0;
}
