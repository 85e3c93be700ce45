#include "lz_huffman.h"

#include <algorithm>
#include <vector>

namespace lz {

void BuildCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths) {
  std::vector<int> used;  // symbols by increasing frequency, then value
  for (int s = 0; s < count; s++) {
    lengths[s] = 0;
    if (freqs[s] > 0) used.push_back(s);
  }
  const int n = static_cast<int>(used.size());
  if (n == 0) return;
  if (n == 1) {
    lengths[used[0]] = 1;
    return;
  }
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freqs[a] < freqs[b]; });

  // Two-queue Huffman construction: nodes 0..n-1 are the leaves in sorted
  // order, n.. the internal nodes in the order they are made (their weights
  // never decrease, so both queues stay sorted).
  std::vector<uint64_t> weight(2 * n - 1);
  std::vector<int> parent(2 * n - 1, -1);
  for (int i = 0; i < n; i++) weight[i] = freqs[used[i]];
  int leaf = 0, inner = n, next = n;
  auto take = [&]() {
    if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (next < 2 * n - 1) {
    int a = take();
    int b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
    next++;
  }
  std::vector<int> depth(2 * n - 1, 0);
  for (int i = 2 * n - 3; i >= 0; i--) depth[i] = depth[parent[i]] + 1;

  // Clamp to the limit, then restore the Kraft inequality by lengthening the
  // cheapest codes, and use up any slack by shortening the most frequent.
  std::vector<int> len(n);
  const uint64_t full = 1ull << maxLength;
  uint64_t kraft = 0;
  for (int i = 0; i < n; i++) {
    len[i] = std::min(depth[i], maxLength);
    kraft += full >> len[i];
  }
  while (kraft > full) {
    int best = -1;
    for (int i = 0; i < n; i++) {
      if (len[i] < maxLength && (best < 0 || len[i] > len[best])) best = i;
    }
    kraft -= full >> (len[best] + 1);
    len[best]++;
  }
  for (bool changed = true; changed && kraft < full;) {
    changed = false;
    for (int i = n - 1; i >= 0; i--) {
      if (len[i] > 1 && kraft + (full >> len[i]) <= full) {
        kraft += full >> len[i];
        len[i]--;
        changed = true;
      }
    }
  }
  for (int i = 0; i < n; i++) lengths[used[i]] = static_cast<uint8_t>(len[i]);
}

void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint32_t perLength[17] = {};
  for (int s = 0; s < count; s++) perLength[lengths[s]]++;
  perLength[0] = 0;
  uint32_t nextCode[17] = {};
  uint32_t code = 0;
  for (int l = 1; l <= 16; l++) {
    code = (code + perLength[l - 1]) << 1;
    nextCode[l] = code;
  }
  for (int s = 0; s < count; s++) {
    codes[s] = lengths[s] ? static_cast<uint16_t>(nextCode[lengths[s]]++) : 0;
  }
}

}  // namespace lz
