/*
 * Indexes each position of the buffer in three tables: the exact two bytes (head2_), a hash of
 * three bytes (head3_), and a four-byte hash that leads either into a ring of recent positions per
 * bucket or into a binary tree linked through links_. Find first catches the index up with
 * InsertUpTo, then runs Insert on its own position with an output array, so candidates are read
 * from the tables before the position is added to them. inserted_ is the shared cursor that only
 * grows, so each position is indexed at most once, and Find returns long matches only for a
 * position not yet indexed.
 */
#include "lz_match_finder.h"

#include <algorithm>
#include <cstddef>

#include "lz_format.h"

namespace lz {

namespace {

constexpr int kHash3Bits = 16;

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
// Hashes exactly three bytes, not Read32, so a fourth byte cannot move the bucket; the top
// kHash3Bits bits of the product are kept.
uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kHash3Bits);
}
uint32_t Hash4(const uint8_t* p, int bits) { return (Read32(p) * 2654435761u) >> (32 - bits); }

}  // namespace

MatchFinder::MatchFinder(const MatchFinderConfig& config)
    : config_(config),
      head3_(size_t{1} << kHash3Bits, 0),
      head2_(65536, 0) {
  if (config.binaryTree) {
    head4_.assign(size_t{1} << config.hashBits, 0);
    links_.assign(2 * size_t{kWindowSize}, 0);
  } else {
    rows_.assign(size_t{1} << (config.hashBits + config.rowBits), 0);
    rowHead_.assign(size_t{1} << config.hashBits, 0);
  }
}

// Positions below start_ have no bytes in the buffer, so indexing never resumes before it. The
// end_ < 3 test keeps end_ - 3 from wrapping; the last three positions of the buffer are left for
// later because each inserted one needs four bytes ahead of it.
void MatchFinder::InsertUpTo(uint64_t pos) {
  if (inserted_ < start_) inserted_ = start_;
  if (end_ < 3) return;
  const uint64_t stop = std::min(pos, end_ - 3);  // four bytes are hashed
  int found = 0;
  uint32_t bestLen = 0;
  while (inserted_ < stop) Insert(inserted_, nullptr, 0, &found, &bestLen);
}

uint32_t MatchFinder::LengthAt(uint64_t pos, uint32_t distance, uint32_t maxLength) const {
  if (distance == 0 || distance > MaxDistance(pos)) return 0;
  uint64_t room = end_ - pos;
  if (room < maxLength) maxLength = static_cast<uint32_t>(room);
  return CommonLength(At(pos), At(pos - distance), maxLength);
}

int MatchFinder::Find(uint64_t pos, Match* out, int maxOut, uint32_t* shortDistance) {
  InsertUpTo(pos);
  *shortDistance = 0;
  if (end_ - pos < 2) return 0;
  const uint8_t* cur = At(pos);
  const uint32_t pos32 = static_cast<uint32_t>(pos);
  // head2_ is keyed by the two bytes themselves, but an entry may come from an older run or a
  // wrapped 32-bit offset, so range and bytes are still checked; pos itself is not yet stored
  // there.
  uint32_t d2 = pos32 - head2_[cur[0] | (cur[1] << 8)];
  if (d2 >= 1 && d2 <= kMaxShortDistance && d2 <= MaxDistance(pos) && cur[0] == cur[-static_cast<ptrdiff_t>(d2)] &&
      cur[1] == cur[1 - static_cast<ptrdiff_t>(d2)]) {
    *shortDistance = d2;
  }
  // Positions passed over by SkipTo or already looked at land here, which is why a caller must
  // keep the result of a look-ahead rather than call Find again.
  if (inserted_ > pos) return 0;  // looked at twice: the short distance is all we know
  int found = 0;
  // Starting at 2 stores only matches of three bytes or more, and each stored match is longer than
  // the one before it.
  uint32_t bestLen = 2;
  Insert(pos, out, maxOut, &found, &bestLen);
  return found;
}

void MatchFinder::Insert(uint64_t pos, Match* out, int maxOut, int* found, uint32_t* bestLen) {
  const uint8_t* cur = At(pos);
  const uint32_t pos32 = static_cast<uint32_t>(pos);
  const uint64_t room = end_ - pos;
  inserted_ = pos + 1;
  head2_[cur[0] | (cur[1] << 8)] = pos32;
  if (room < 3) return;
  const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(room, kMaxLongLength));
  const uint32_t maxDist = MaxDistance(pos);

  const uint32_t h3 = Hash3(cur);
  const uint32_t d3 = pos32 - head3_[h3];
  head3_[h3] = pos32;
  // At most one match comes from head3_, and *found is still 0 here, so no maxOut check is needed.
  if (out && d3 >= 1 && d3 <= maxDist) {
    uint32_t len = CommonLength(cur, cur - d3, limit);
    if (len > *bestLen) {
      *bestLen = len;
      out[(*found)++] = Match{len, d3};
    }
  }
  if (room < 4) return;

  const uint32_t h4 = Hash4(cur, config_.hashBits);
  if (config_.binaryTree) {
    const uint32_t cand = head4_[h4];
    head4_[h4] = pos32;
    TreeWalk(pos, cand, std::min(limit, config_.niceLength), out, maxOut, found, bestLen);
    // The tree tells matches apart only up to the nice length; measure the
    // longest one in full.
    if (out && *found > 0 && out[*found - 1].length == config_.niceLength && limit > config_.niceLength) {
      // Example: niceLength 64 and 200 bytes left; a candidate equal for 64 bytes is stored as 64
      // and measured here to its real length, at most 200.
      Match& m = out[*found - 1];
      m.length = CommonLength(cur, cur - m.distance, limit);
    }
  } else {
    if (out) RowSearch(pos, h4, limit, out, maxOut, found, bestLen);
    const uint32_t mask = (1u << config_.rowBits) - 1;
    // The head steps back around the ring and the new position replaces the oldest entry, so
    // reading forward from the head gives newest first; with rowBits 4, head 0 becomes 15.
    const uint8_t head = static_cast<uint8_t>((rowHead_[h4] - 1) & mask);
    rowHead_[h4] = head;
    rows_[(size_t{h4} << config_.rowBits) + head] = pos32;
  }
}

void MatchFinder::RowSearch(uint64_t pos, uint32_t bucket, uint32_t limit, Match* out, int maxOut, int* found,
                            uint32_t* bestLen) {
  const uint8_t* cur = At(pos);
  const uint32_t pos32 = static_cast<uint32_t>(pos);
  const uint32_t maxDist = MaxDistance(pos);
  const uint32_t nice = std::min(config_.niceLength, limit);
  if (*bestLen >= nice) return;
  const uint32_t* row = &rows_[size_t{bucket} << config_.rowBits];
  const uint32_t mask = (1u << config_.rowBits) - 1;
  const int depth = std::min(config_.maxDepth, 1 << config_.rowBits);
  // Newest first; fetch every candidate's bytes before comparing any.
  uint32_t dists[256];
  int n = 0;
  uint32_t lastDist = 0;
  for (int k = 0; k < depth; k++) {
    const uint32_t d = pos32 - row[(rowHead_[bucket] + k) & mask];
    // Distances must grow along the ring; one that does not, or that leaves history, is from older
    // data and ends the scan.
    if (d <= lastDist || d > maxDist) break;
    lastDist = d;
    __builtin_prefetch(cur - d);
    dists[n++] = d;
  }
  const uint32_t first = Read32(cur);
  for (int k = 0; k < n; k++) {
    const uint8_t* m = cur - dists[k];
    // A candidate can beat bestLen only if its first four bytes agree and it also agrees at offset
    // bestLen, which lies below nice and so inside the buffer.
    if (Read32(m) != first || m[*bestLen] != cur[*bestLen]) continue;
    const uint32_t len = CommonLength(cur, m, limit);
    if (len > *bestLen) {
      *bestLen = len;
      // With maxOut entries full, the last one is overwritten, so the longest match stays at the
      // end.
      out[*found < maxOut ? (*found)++ : maxOut - 1] = Match{len, dists[k]};
      if (len >= nice) break;
    }
  }
}

void MatchFinder::TreeWalk(uint64_t pos, uint32_t cand, uint32_t lenLimit, Match* out, int maxOut, int* found,
                           uint32_t* bestLen) {
  // Each position is a node keyed by the bytes that follow it; the new node
  // becomes the root and the old tree is split around it on the way down.
  const uint8_t* cur = At(pos);
  const uint32_t pos32 = static_cast<uint32_t>(pos);
  // A distance of the full window would share the new node's slot.
  const uint32_t maxDist = std::min(MaxDistance(pos), kWindowSize - 1);
  // Seen from any later position this is more than a window back, so it fails the d > maxDist test
  // and ends any walk that follows it.
  const uint32_t empty = pos32 - kWindowSize - 1;  // never a valid candidate
  uint32_t* smaller = &links_[2 * (pos & kWindowMask)];
  uint32_t* larger = smaller + 1;
  // Every node left on the smaller side shares lenSmaller leading bytes with cur, and likewise on
  // the larger side, so comparison can start at the minimum.
  uint32_t lenSmaller = 0, lenLarger = 0;
  for (int depth = config_.maxDepth;; depth--) {
    const uint32_t d = pos32 - cand;
    if (depth == 0 || d == 0 || d > maxDist) {
      *smaller = *larger = empty;
      return;
    }
    uint32_t* pair = &links_[2 * (cand & kWindowMask)];
    const uint8_t* m = cur - d;
    uint32_t len = std::min(lenSmaller, lenLarger);
    if (m[len] == cur[len]) {
      len += CommonLength(cur + len, m + len, lenLimit - len);
      if (out && len > *bestLen) {
        *bestLen = len;
        out[*found < maxOut ? (*found)++ : maxOut - 1] = Match{len, d};
      }
      if (len == lenLimit) {
        // Equal as far as we look: the old node's subtrees become ours.
        *smaller = pair[0];
        *larger = pair[1];
        return;
      }
    }
    // The candidate sorts below cur: it hangs on the smaller side, and the walk goes into its
    // larger child, which may still hold nodes between it and cur.
    if (m[len] < cur[len]) {
      *smaller = cand;
      smaller = pair + 1;
      cand = *smaller;
      lenSmaller = len;
    } else {
      *larger = cand;
      larger = pair;
      cand = *larger;
      lenLarger = len;
    }
  }
}

}  // namespace lz
