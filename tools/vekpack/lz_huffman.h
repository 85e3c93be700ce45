#pragma once
// Length-limited prefix codes for the encoder: code lengths from symbol
// counts, and the canonical codes the decoder derives from those lengths
// (ordered by length, then by symbol value).
#include <cstdint>

namespace lz {

// Fills lengths[0..count) with code lengths of at most maxLength bits for
// the given frequencies. Unused symbols get 0; a lone used symbol gets 1.
// The lengths always form a prefix code that is complete when two or more
// symbols are used.
void BuildCodeLengths(const uint32_t* freqs, int count, int maxLength, uint8_t* lengths);

// Canonical codes for the lengths (0 = no code).
void BuildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace lz
