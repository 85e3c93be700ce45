#pragma once
// Match finder over the 4 MiB window: the nearest earlier occurrences of the
// next two and three bytes, and longer matches keyed by four bytes, either
// from hash rows (fast levels: each bucket keeps its latest positions in one
// or two cache lines, so candidates are fetched in parallel) or from a
// binary tree (best levels: finds the longest matches with few probes). Positions are
// absolute stream offsets; the caller owns the byte buffer and tells the
// finder where it lies. Every candidate is verified against the bytes, so
// stale entries (older runs, wrapped offsets) cost time but never
// correctness.
#include <cstdint>
#include <vector>

namespace lz {

struct Match {
  uint32_t length;
  uint32_t distance;
};

struct MatchFinderConfig {
  bool binaryTree = false;
  int hashBits = 18;         // buckets of the four-byte hash
  int maxDepth = 32;         // candidates looked at per position
  uint32_t niceLength = 64;  // a match this long ends the search
  int rowBits = 4;           // hash rows: 2^rowBits positions per bucket
};

class MatchFinder {
 public:
  explicit MatchFinder(const MatchFinderConfig& config);

  // The bytes of absolute positions [start, end) are at data[0..end-start).
  // Matches never reach back before runStart (the start of the solid run)
  // or more than the window size.
  void SetBuffer(const uint8_t* data, uint64_t start, uint64_t end, uint64_t runStart) {
    data_ = data;
    start_ = start;
    end_ = end;
    runStart_ = runStart;
  }

  // Inserts every position before `pos` not yet inserted (as far as the
  // buffer holds the bytes to hash them).
  void InsertUpTo(uint64_t pos);

  // Leaves the positions before `pos` out of the index (fast levels, in
  // stretches that look incompressible).
  void SkipTo(uint64_t pos) {
    if (inserted_ < pos) inserted_ = pos;
  }

  // Collects matches of length >= 3 at `pos` in increasing length, each
  // with the smallest distance found for it, and inserts `pos`. Returns the
  // number stored (at most maxOut; when more are found the last entry is the
  // longest). *shortDistance receives the distance of the nearest earlier
  // occurrence of the two bytes at pos within 256 bytes, or 0.
  int Find(uint64_t pos, Match* out, int maxOut, uint32_t* shortDistance);

  // Longest common length of pos and pos - distance, at most maxLength and
  // never past the end of the buffer; 0 if distance reaches outside history.
  uint32_t LengthAt(uint64_t pos, uint32_t distance, uint32_t maxLength) const;

  // How far back matches from pos may reach.
  uint32_t MaxDistance(uint64_t pos) const {
    uint64_t avail = pos - runStart_;
    return avail < kMaxDistance ? static_cast<uint32_t>(avail) : kMaxDistance;
  }

  const uint8_t* At(uint64_t pos) const { return data_ + (pos - start_); }
  uint64_t End() const { return end_; }

  static constexpr uint32_t kMaxDistance = 4194304;

 private:
  void Insert(uint64_t pos, Match* out, int maxOut, int* found, uint32_t* bestLen);
  void TreeWalk(uint64_t pos, uint32_t cand, uint32_t limit, Match* out, int maxOut, int* found,
                uint32_t* bestLen);
  void RowSearch(uint64_t pos, uint32_t bucket, uint32_t limit, Match* out, int maxOut, int* found,
                 uint32_t* bestLen);

  MatchFinderConfig config_;
  std::vector<uint32_t> head4_;  // tree roots
  std::vector<uint32_t> head3_;
  std::vector<uint32_t> head2_;
  std::vector<uint32_t> links_;   // tree: two per position (smaller, larger)
  std::vector<uint32_t> rows_;    // rows: 2^rowBits positions per bucket, a ring
  std::vector<uint8_t> rowHead_;  // newest entry of each row
  const uint8_t* data_ = nullptr;
  uint64_t start_ = 0, end_ = 0, runStart_ = 0;
  uint64_t inserted_ = 0;  // every position below this is inserted
};

// Length of the common prefix of a and b, at most limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    __builtin_memcpy(&x, a + n, 8);
    __builtin_memcpy(&y, b + n, 8);
    uint64_t diff = x ^ y;
    if (diff) return n + static_cast<uint32_t>(__builtin_ctzll(diff) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

}  // namespace lz
