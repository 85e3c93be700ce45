#include "decode/huffman_table.h"

HuffmanTable::HuffmanTable() {
  // An empty table decodes symbol 0 from every input, like one built from
  // all-zero lengths.
  symbolCount = 0;
  memset(limit, 0, sizeof(limit));
  memset(firstPos, 0, sizeof(firstPos));
  memset(symbols, 0, sizeof(symbols));
  memset(quick, 0, sizeof(quick));
}

void HuffmanTable::Build(const uint8_t* lengths, uint32_t count, const uint32_t* symbolInfo) {
  info = symbolInfo;
  if (count > kMaxSymbols) count = kMaxSymbols;
  uint32_t lengthCount[16] = {};
  for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  lengthCount[0] = 0;

  limit[0] = 0;
  firstPos[0] = 0;
  uint32_t n = 0;
  for (uint32_t len = 1; len < 16; len++) {
    n = 2 * (n + lengthCount[len]);
    uint32_t bound = n << (15 - len);
    limit[len] = bound > 65535 ? 65535 : bound;
    firstPos[len] = firstPos[len - 1] + lengthCount[len - 1];
  }

  uint32_t next[16];
  memcpy(next, firstPos, sizeof(next));
  memset(symbols, 0, sizeof(symbols));
  for (uint32_t s = 0; s < count; s++) {
    uint32_t len = lengths[s] & 15;
    if (len != 0) symbols[next[len]++] = static_cast<uint16_t>(s);
  }
  symbolCount = count;

  // The limits of lengths up to kQuickBits are multiples of
  // 2^(16 - kQuickBits) (or the clamp 65535, above every even value), so the
  // first kQuickBits bits alone decide whether such a code matches, and
  // which symbol it is. Each code of length L fills 2^(kQuickBits - L)
  // entries; prefixes past the last such code need the limit search.
  uint32_t prefix = 0;
  for (uint32_t len = 1; len <= kQuickBits; len++) {
    uint32_t end = limit[len] == 65535 ? 1u << kQuickBits : limit[len] >> (16 - kQuickBits);
    uint32_t step = 1u << (kQuickBits - len);
    for (; prefix < end; prefix += step) {
      uint32_t entry = EntryOf(SymbolAt(len, prefix << (16 - kQuickBits)), len);
      for (uint32_t i = 0; i < step; i++) quick[prefix + i] = entry;
    }
  }
  for (; prefix < (1u << kQuickBits); prefix++) quick[prefix] = 0;
}

uint32_t HuffmanTable::DecodeLong(uint32_t bits) const {
  // At most 15 bits take part; the lowest of the 16 is ignored.
  bits &= 0xFFFE;
  uint32_t len = kQuickBits + 1;
  while (len < 15 && bits >= limit[len]) len++;
  return EntryOf(SymbolAt(len, bits), len);
}
