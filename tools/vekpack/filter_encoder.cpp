/*
 * Chooses reversible transforms for stretches of a file and builds the records that make the
 * decoder undo them. PlanFilters picks block boundaries and a filter kind, either detected from
 * content (PE or ELF code sections, 24-bit bitmap pixels, PCM samples, tables whose bytes change
 * slowly) or taken from the mode ParseFilterMode set. ApplyFilters runs each block's forward
 * transform, runs the decoder's own filter program on the result with FilterMachine, and keeps
 * only blocks that come back byte for byte. FilterRecordWriter serialises the kept plans while
 * mirroring the decoder's filter table, so records must pass through it in stream order.
 */
#include "vekpack/filter_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "decode/filter_machine.h"
#include "decode/standard_filters.h"
#include "vekpack/filter_assembler.h"
#include "vekpack/standard_programs.h"

namespace vekpack {

namespace {

using Bytes = std::vector<uint8_t>;

// Blocks below these lengths are transformed by the decoder; see the
// native filters.
constexpr uint32_t kInPlaceLimit = 0x3c000;
// PlanFilters caps x86, ia64 and most custom blocks at kInPlaceLimit - 16, and delta, colour,
// audio and reverse blocks at kCopyLimit - 1 (text at half that); Inverts refuses any window of
// kInPlaceLimit bytes or more.
constexpr uint32_t kCopyLimit = 0x1e000;

// Little-endian reads without bounds checks; callers test the length before reading.
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// Splits [start, start + length) into blocks of at most `most` bytes, each
// a multiple of `unit` except possibly the last.
void Split(std::vector<FilterBlock>* out, uint64_t start, uint64_t length, uint32_t most, uint32_t unit,
           const FilterBlock& model) {
  // Rounds `most` down to whole units so every block but the last ends on a unit boundary: most
  // 0x1dfff with unit 3 becomes 0x1dffd, and a length of 300000 splits into 122877, 122877 and
  // 54246 bytes.
  most -= most % unit;
  while (length > 0) {
    FilterBlock b = model;
    b.start = start;
    b.length = uint32_t(length < most ? length : most);
    out->push_back(b);
    start += b.length;
    length -= b.length;
  }
}

// x86 code: a PE image or an ELF file for the 32- or 64-bit x86.
int X86Kind(const uint8_t* d, size_t n) {
  // The PE header offset is read from 0x3c; pe < n - 6 keeps the four-byte signature and the
  // two-byte machine field inside the file, and of the machine values only 0x14c and 0x8664 are
  // accepted, the second also translating jumps.
  if (n >= 0x40 && d[0] == 'M' && d[1] == 'Z') {
    uint32_t pe = Get32(d + 0x3c);
    if (pe < n - 6 && memcmp(d + pe, "PE\0\0", 4) == 0) {
      uint32_t machine = Get16(d + pe + 4);
      if (machine == 0x14c) return kX86Calls;
      if (machine == 0x8664) return kX86CallsJumps;
    }
  }
  // Tried after the PE test, so a file that fails there can still match as ELF; any other machine
  // falls through to 0, which Auto reads as not code.
  if (n >= 20 && memcmp(d, "\x7f" "ELF", 4) == 0) {
    uint32_t machine = Get16(d + 18);
    if (machine == 3) return kX86Calls;
    if (machine == 62) return kX86CallsJumps;
  }
  return 0;
}

uint64_t Get64(const uint8_t* p) { return Get32(p) | uint64_t(Get32(p + 4)) << 32; }

// The file ranges that hold machine code: the executable sections of a PE
// image or an ELF file. Translating call addresses elsewhere (resources,
// tables, debug information) only adds noise. Empty when none is found.
std::vector<std::pair<uint64_t, uint64_t>> CodeRanges(const uint8_t* d, size_t n) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  // Drops ranges that are empty or start at or past the end and clips the rest, so offset 0x400
  // with size 0x1000 in a 0x800-byte file becomes (0x400, 0x400).
  auto add = [&](uint64_t offset, uint64_t size) {
    if (offset >= n || size == 0) return;
    ranges.emplace_back(offset, std::min<uint64_t>(size, n - offset));
  };
  // PE: section count at pe + 6, the table after the 24-byte header plus the optional header size
  // read at pe + 20, 40-byte entries with flags at +36, raw size at +16 and raw offset at +20.
  if (n >= 0x40 && d[0] == 'M' && d[1] == 'Z') {
    uint64_t pe = Get32(d + 0x3c);
    if (pe + 24 > n) return ranges;
    uint32_t count = Get16(d + pe + 6);
    uint64_t table = pe + 24 + Get16(d + pe + 20);
    // Stops at the first header that would reach past the file, so a count larger than the data
    // only shortens the list.
    for (uint32_t i = 0; i < count && table + 40 * (i + 1) <= n; i++) {
      const uint8_t* h = d + table + 40 * i;
      // Code, or executable.
      if (Get32(h + 36) & 0x20000020) add(Get32(h + 20), Get32(h + 16));
    }
  } else if (n >= 64 && memcmp(d, "\x7f" "ELF", 4) == 0) {
    // Class byte 2 selects the 64-bit layout; header offset, entry size and count sit at
    // class-specific offsets, and an entry size below that class's section header size ends the
    // loop at once.
    const bool wide = d[4] == 2;
    uint64_t table = wide ? Get64(d + 0x28) : Get32(d + 0x20);
    uint32_t entry = Get16(d + (wide ? 0x3a : 0x2e)), count = Get16(d + (wide ? 0x3c : 0x30));
    for (uint32_t i = 0; i < count && entry >= (wide ? 64u : 40u) && table + uint64_t(entry) * (i + 1) <= n; i++) {
      const uint8_t* h = d + table + uint64_t(entry) * i;
      uint32_t type = Get32(h + 4);
      uint64_t flags = wide ? Get64(h + 8) : Get32(h + 8);
      // Program bits that are executable (SHF_EXECINSTR).
      if (type == 1 && (flags & 4)) add(wide ? Get64(h + 0x18) : Get32(h + 0x10), wide ? Get64(h + 0x20) : Get32(h + 0x14));
    }
  }
  // Sorting by start lets one pass merge; ranges that merely touch merge as well, so (0x400,
  // 0x200) and (0x600, 0x100) become (0x400, 0x300).
  std::sort(ranges.begin(), ranges.end());
  // Overlapping sections (possible in crafted files) become one range.
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().first + merged.back().second) {
      uint64_t end = std::max(merged.back().first + merged.back().second, r.first + r.second);
      merged.back().second = end - merged.back().first;
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

// x86 blocks over the code ranges, or over the whole file when it names
// none.
void SplitCode(std::vector<FilterBlock>* out, const uint8_t* d, size_t n, uint32_t most, const FilterBlock& model) {
  // A forced x86 mode on a file that is neither PE nor ELF, or an image with no executable
  // sections, filters the whole file.
  std::vector<std::pair<uint64_t, uint64_t>> ranges = CodeRanges(d, n);
  if (ranges.empty()) ranges.emplace_back(0, n);
  // Unit 1 lets blocks end anywhere; an opcode within a block's last four bytes stays
  // untranslated, because X86Forward needs the whole operand inside the block.
  for (const auto& r : ranges) Split(out, r.first, r.second, most, 1, model);
}

// Pixel data of an uncompressed 24-bit bitmap.
bool Bitmap(const uint8_t* d, size_t n, uint64_t* start, uint64_t* length, uint32_t* stride) {
  // Header fields: pixel offset at 10, info header size at 14 (at least 40), bits per pixel at 28,
  // compression at 30 (must be 0); a negative height means top-down rows, and only its magnitude
  // counts.
  if (n < 54 || d[0] != 'B' || d[1] != 'M') return false;
  uint32_t offset = Get32(d + 10);
  if (Get32(d + 14) < 40 || Get16(d + 28) != 24 || Get32(d + 30) != 0) return false;
  int32_t width = int32_t(Get32(d + 18));
  int32_t height = int32_t(Get32(d + 22));
  if (width <= 0 || height == 0 || width > 0x10000) return false;
  // Rows are padded to four bytes: width 4 gives stride 12 and passes, width 5 gives 16 and width
  // 1 gives 4, both failing the multiple-of-3 test. A stride under half of kCopyLimit leaves at
  // least two rows in a block capped at kCopyLimit - 1.
  uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
  *stride = (uint32_t(width) * 3 + 3) & ~3u;
  // The decoder predicts each colour from the row above before it has
  // decoded the other colours: rows must hold whole pixels (no padding).
  if (offset >= n || *stride >= kCopyLimit / 2 || *stride % 3 != 0) return false;
  *start = offset;
  *length = std::min<uint64_t>(rows * *stride, n - offset);
  // Pixel data is clipped to the file, and fewer than two rows is refused, so at least one row has
  // a row above it.
  return *length >= *stride * 2;
}

// Samples of PCM sound; `frame` is the bytes per sample frame.
bool Wave(const uint8_t* d, size_t n, uint64_t* start, uint64_t* length, uint32_t* frame) {
  // Walks RIFF chunks from offset 12. The fmt chunk gives format tag (1 or 0xfffe accepted),
  // channels and bits per sample, so stereo 16-bit makes a 4-byte frame; a data chunk met before a
  // usable fmt chunk, or a frame over 32 bytes, rejects the file.
  if (n < 44 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0) return false;
  *frame = 0;
  for (size_t p = 12; p + 8 <= n;) {
    uint32_t size = Get32(d + p + 4);
    if (memcmp(d + p, "fmt ", 4) == 0 && size >= 16 && p + 24 <= n) {
      uint32_t format = Get16(d + p + 8), channels = Get16(d + p + 10), bits = Get16(d + p + 22);
      if ((format == 1 || format == 0xfffe) && channels >= 1 && bits % 8 == 0 && bits >= 8) {
        *frame = channels * (bits / 8);
      }
    } else if (memcmp(d + p, "data", 4) == 0) {
      if (*frame == 0 || *frame > 32) return false;
      *start = p + 8;
      *length = std::min<uint64_t>(size, n - (p + 8));
      // Samples are clipped to the file end and must come to at least 1024 bytes.
      return *length >= 1024;
    }
    // Chunk bodies are padded to even length, so a 7-byte chunk advances p by 16.
    p += 8 + size + (size & 1);
  }
  return false;
}

// Shannon entropy in bits per byte of a histogram: one repeated value gives 0, a flat spread over
// all 256 values gives 8; total must be nonzero.
double Entropy(const uint32_t* counts, size_t total) {
  double bits = 0;
  for (int i = 0; i < 256; i++) {
    if (counts[i] != 0) bits -= counts[i] * std::log2(double(counts[i]) / double(total));
  }
  return bits / double(total);
}

// Record width of a table whose columns change slowly: the byte-wise
// difference to the byte one record back must be clearly more predictable
// than the bytes themselves. 0 when no width pays.
uint32_t DetectDelta(const uint8_t* d, size_t n) {
  // Samples at most 64 KiB from the middle of the data. A width must beat three quarters of the
  // raw entropy (raw 6 bits per byte sets the bar at 4.5), and the lowest entropy among widths 1
  // to 16 wins; ties keep the smaller width because the test is strict.
  if (n < 4096) return 0;
  const size_t sample = n < 0x10000 ? n : 0x10000;
  const uint8_t* s = d + (n - sample) / 2;
  uint32_t raw[256] = {};
  for (size_t i = 0; i < sample; i++) raw[s[i]]++;
  double best = Entropy(raw, sample) * 0.75;
  uint32_t bestWidth = 0;
  for (uint32_t w = 1; w <= 16; w++) {
    uint32_t counts[256] = {};
    // Differences wrap modulo 256; the first w bytes have no partner and are left out of the
    // count.
    for (size_t i = w; i < sample; i++) counts[uint8_t(s[i] - s[i - w])]++;
    double e = Entropy(counts, sample - w);
    if (e < best) {
      best = e;
      bestWidth = w;
    }
  }
  return bestWidth;
}

// ---- Forward transforms: the decoder's native filters undo them. ----

void X86Forward(uint8_t* b, uint32_t n, uint32_t position, bool jumps) {
  if (n <= 4) return;
  // Stops with four bytes left so each operand read stays inside the block; the p += 4 below skips
  // the operand so its bytes are never taken as opcodes.
  for (uint32_t p = 0; p < n - 4;) {
    uint8_t op = b[p++];
    if (op != 0xe8 && !(jumps && op == 0xe9)) continue;
    // offset is the operand's file position, counted modulo 2^32. Candidates are tried in order:
    // the absolute target r + offset, r - 0x1000000, then r itself. Example: r 0x100 at offset
    // 0x2000 gives a = 0x2100, which lies in [0, 0x1000000), so back = 0x2100 - 0x2000 = r and a
    // is stored.
    uint32_t offset = p + position;
    uint32_t r = vm::Load32(b + p);
    // The address the decoder turns back into r; the check below the
    // transform catches any that has none.
    for (uint32_t a : {r + offset, r - 0x1000000u, r}) {
      int32_t sa = int32_t(a);
      uint32_t back = a;
      if (sa < 0) {
        if (int32_t(a + offset) >= 0) back = a + 0x1000000u;
      } else if (sa < 0x1000000) {
        back = a - offset;
      }
      if (back == r) {
        vm::Store32(b + p, a);
        break;
      }
    }
    p += 4;
  }
}

// Works on 16-byte bundles numbered from position >> 4. Templates below 16 are skipped, and
// kSlotMasks, indexed by template - 16, selects which of the three 41-bit slots (from bit 5) are
// examined. Where a slot's 4-bit field at bit q + 37 equals 5, its 20-bit field at bit q + 13 gets
// the bundle number added modulo 2^20; for slot 1, q = 46 puts that field at byte 7, shift 3.
void Ia64Forward(uint8_t* b, uint32_t n, uint32_t position) {
  if (n <= 21) return;
  static constexpr uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  uint32_t bundle = position >> 4;
  for (uint32_t p = 0; p < n - 21; p += 16, bundle++) {
    uint32_t t = b[p] & 0x1f;
    if (t < 16) continue;
    for (uint32_t s = 0; s < 3; s++) {
      if (!(kSlotMasks[t - 16] & (1u << s))) continue;
      uint32_t q = 41 * s + 5;
      uint8_t* op = b + p + (q + 37) / 8;
      if (((vm::Load32(op) >> ((q + 37) & 7)) & 15) != 5) continue;
      uint8_t* f = b + p + (q + 13) / 8;
      uint32_t shift = (q + 13) & 7, mask = 0xfffffu << shift;
      uint32_t w = vm::Load32(f);
      uint32_t v = ((w >> shift) + bundle) & 0xfffff;
      vm::Store32(f, (w & ~mask) | (v << shift));
    }
  }
}

// Regroups bytes by channel, all of channel 0 first, each stored as previous minus current with
// previous starting at 0: two channels with bytes 10 20 12 25 give 246 254 236 251.
Bytes DeltaForward(const uint8_t* b, uint32_t n, uint32_t channels) {
  Bytes out;
  out.reserve(n);
  for (uint32_t c = 0; c < channels && c < n; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < n; i += channels) {
      out.push_back(uint8_t(prev - b[i]));
      prev = b[i];
    }
  }
  return out;
}

// width is the stride plus 3, as PlanFilters sets r0, so `above` reaches one row back in the same
// colour. Bytes at posR and posR + 2 of each triple first lose the middle byte. Each colour is
// then predicted from left, above and above-left by whichever lies nearest to left + above -
// above-left, and output is grouped by colour. Example: left 10, above 20, above-left 15 give p =
// 15 and distances 5, 5, 0, so 15 is predicted. The first row and the second row's first pixel use
// only the left neighbour.
Bytes ColourForward(const uint8_t* b, uint32_t n, uint32_t width, uint32_t posR) {
  // Undo the green adding first; then the bytes the predictor produces.
  Bytes dest(b, b + n);
  // n >= 3 keeps n - 2 from wrapping on short blocks.
  for (uint32_t i = posR; n >= 3 && i < n - 2; i += 3) {
    dest[i] = uint8_t(dest[i] - dest[i + 1]);
    dest[i + 2] = uint8_t(dest[i + 2] - dest[i + 1]);
  }
  const uint32_t above = width - 3;
  Bytes out;
  out.reserve(n);
  for (uint32_t c = 0; c < 3; c++) {
    int prev = 0;
    for (uint32_t i = c; i < n; i += 3) {
      int predicted = prev;
      if (i >= above && i - above >= 3) {
        int up = dest[i - above], upLeft = dest[i - above - 3];
        int p = prev + up - upLeft;
        int pa = std::abs(p - prev), pb = std::abs(p - up), pc = std::abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? prev : pb <= pc ? up : upLeft;
      }
      out.push_back(uint8_t(predicted - dest[i]));
      prev = dest[i];
    }
  }
  return out;
}

// Per channel, each byte is predicted as (8 * previous + k1*d1 + k2*d2 + k3*d3) >> 3 modulo 256,
// where d1 is the last sample difference, d2 its change and d3 the d2 before it, and predicted
// minus actual is stored, grouped by channel like DeltaForward. err sums the absolute values of
// the residual times 8 and of that value shifted by plus or minus d1, d2 and d3.
Bytes AudioForward(const uint8_t* b, uint32_t n, uint32_t channels) {
  Bytes out;
  out.reserve(n);
  for (uint32_t c = 0; c < channels && c < n; c++) {
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t err[7] = {};
    for (uint32_t i = c, count = 0; i < n; i += channels, count++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted = (uint32_t(8 * int32_t(prevByte) + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xff;
      uint32_t value = b[i];
      uint32_t cur = (predicted - value) & 0xff;
      out.push_back(uint8_t(cur));
      prevDelta = int8_t(value - prevByte);
      prevByte = value;
      int32_t d = int8_t(cur) * 8;
      int32_t cand[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
      for (int j = 0; j < 7; j++) err[j] += uint32_t(std::abs(cand[j]));
      // Every 32 samples, starting with the first, the smallest sum picks an adjustment: index 1,
      // 3 or 5 decrements k1, k2 or k3, and 2, 4 or 6 increments it, within -17..16. Index 0
      // changes nothing, and all sums restart.
      if ((count & 31) == 0) {
        int best = 0;
        for (int j = 1; j < 7; j++) {
          if (err[j] < err[best]) best = j;
        }
        for (uint32_t& e : err) e = 0;
        int32_t* k[4] = {nullptr, &k1, &k2, &k3};
        if (best != 0) {
          int32_t& kk = *k[(best + 1) / 2];
          if (best % 2 == 1 && kk >= -16) kk--;
          if (best % 2 == 0 && kk < 16) kk++;
        }
      }
    }
  }
  return out;
}

// Byte 2 is the escape: a literal 2 becomes 2 2 and a capital becomes 2 plus its lower-case
// letter, so "Ab" followed by byte 2 becomes 2 'a' 'b' 2 2, and output can reach twice n.
Bytes UpperCaseForward(const uint8_t* b, uint32_t n) {
  Bytes out;
  for (uint32_t i = 0; i < n; i++) {
    if (b[i] == 2) {
      out.push_back(2);
      out.push_back(2);
    } else if (b[i] >= 'A' && b[i] <= 'Z') {
      out.push_back(2);
      out.push_back(uint8_t(b[i] + 32));
    } else {
      out.push_back(b[i]);
    }
  }
  return out;
}

// The bytes the decoder puts into the window for one filter, or false.
bool Forward(int kind, const uint8_t* b, uint32_t n, uint32_t r0, uint32_t r1, uint32_t position, Bytes* out) {
  // r0 and r1 are the record's R0 and R1 (delta channels, colour width and posR, audio frame
  // size); position matters only to the x86 and ia64 transforms. Kind 0 (custom) and unknown kinds
  // give false.
  switch (kind) {
    case kX86Calls:
    case kX86CallsJumps:
      out->assign(b, b + n);
      X86Forward(out->data(), n, position, kind == kX86CallsJumps);
      return true;
    case kIa64Branches:
      out->assign(b, b + n);
      Ia64Forward(out->data(), n, position);
      return true;
    case kDelta:
      *out = DeltaForward(b, n, r0);
      return true;
    case kColourPredict:
      *out = ColourForward(b, n, r0, r1);
      return true;
    case kAudioPredict:
      *out = AudioForward(b, n, r0);
      return true;
    case kUpperCaseEscape:
      *out = UpperCaseForward(b, n);
      return true;
    default:
      return false;
  }
}

// The byte map of the table program: odd multiplier, so a permutation.
uint8_t TableMap(uint32_t b) { return uint8_t(b * 167 + 13); }

// The bytes the decoder's custom program turns back into b[0, n).
Bytes CustomForward(FilterOptions::Program program, const uint8_t* b, uint32_t n, uint8_t key) {
  Bytes out(b, b + n);
  // Xor is its own inverse; Reverse reverses; Sum stores differences that running sums restore (5
  // 7 10 becomes 5 2 3); Table looks each byte up in the inverse of TableMap, which is complete
  // because TableMap permutes all 256 values.
  switch (program) {
    case FilterOptions::Program::Xor:
      for (uint8_t& c : out) c ^= key;
      break;
    case FilterOptions::Program::Reverse:
      for (uint32_t i = 0; i < n; i++) out[i] = b[n - 1 - i];
      break;
    case FilterOptions::Program::Sum:
      for (uint32_t i = 1; i < n; i++) out[i] = uint8_t(b[i] - b[i - 1]);
      break;
    case FilterOptions::Program::Table: {
      uint8_t inverse[256];
      for (uint32_t v = 0; v < 256; v++) inverse[TableMap(v)] = uint8_t(v);
      for (uint8_t& c : out) c = inverse[c];
      break;
    }
  }
  return out;
}

// Runs the decoder's filter on `window` and compares with `original`.
bool Inverts(FilterMachine& machine, FilterProgram& program, const Bytes& window, const uint8_t* original,
             uint32_t n, const uint32_t regs[7], const Bytes& userGlobal = Bytes()) {
  if (window.size() >= kInPlaceLimit) return false;
  // The window goes to address 0. Global data is the zeroed fixed area followed by any user bytes;
  // R0..R6 are copied into its first 28 bytes and the window length into the output size slot
  // before the run.
  machine.SetMemory(0, window.data(), uint32_t(window.size()));
  memcpy(program.initRegs, regs, 7 * sizeof(uint32_t));
  program.globalData.Resize(int32_t(vm::kGlobalFixedSize + userGlobal.size()));
  memset(program.globalData.items, 0, vm::kGlobalFixedSize);
  if (!userGlobal.empty()) memcpy(program.globalData.items + vm::kGlobalFixedSize, userGlobal.data(), userGlobal.size());
  for (int i = 0; i < 7; i++) vm::Store32(program.globalData.items + 4 * i, regs[i]);
  vm::Store32(program.globalData.items + vm::kGlobalOutputSize, uint32_t(window.size()));
  machine.Execute(&program);
  return program.outputSize == n && memcmp(program.outputData, original, n) == 0;
}

}  // namespace

// Expects R3 to hold the global data address and R4 the block length, as ApplyFilters sets them.
// R2 becomes the first user global byte plus R0, and R1 walks the block from address 0, XORing
// each byte; this matches the key of customGlobal[0] + index that ApplyFilters hands to
// CustomForward.
std::vector<uint8_t> XorKeyProgram() {
  using namespace filter_asm;
  Assembler a;
  int loop = a.NewLabel();
  a.Op(movzx, R(2), Mem(3, vm::kGlobalFixedSize));  // the key byte
  a.Op(add, R(2), R(0));                            // plus R0 from the record
  a.Op(sub, R(1), R(1));
  a.Bind(loop);
  a.Op(cmp, R(1), R(4));
  a.Op(jae, Exit());
  a.OpB(xor_, Mem(1), R(2));
  a.Op(inc, R(1));
  a.Op(jmp, a.L(loop));
  return a.Assemble();
}

// R1 counts down from the block length while R2 writes from the address just after the block, so
// the output fills [R4, 2*R4). The output size slot keeps the block length stored there before the
// run.
std::vector<uint8_t> ReverseProgram() {
  using namespace filter_asm;
  Assembler a;
  int loop = a.NewLabel();
  a.Op(mov, R(1), R(4));                               // source end
  a.Op(mov, R(2), R(4));                               // output right after the block
  a.Op(mov, Abs(vm::kGlobalAddress + vm::kGlobalOutputAddress), R(4));
  a.Bind(loop);
  a.Op(test, R(1), R(1));
  a.Op(jz, Exit());
  a.Op(dec, R(1));
  a.Op(movzx, R(0), Mem(1));
  a.OpB(mov, Mem(2), R(0));
  a.Op(inc, R(2));
  a.Op(jmp, a.L(loop));
  return a.Assemble();
}

// R2 holds the previous output byte and starts at 0, so byte 0 stays as it is and every later byte
// becomes a running sum, undoing CustomForward's differences.
std::vector<uint8_t> SumProgram() {
  using namespace filter_asm;
  Assembler a;
  int loop = a.NewLabel(), step = a.NewLabel();
  a.Op(xor_, R(1), R(1));
  a.Op(xor_, R(2), R(2));
  a.Bind(loop);
  a.Op(cmp, R(1), R(4));
  a.Op(jae, Exit());
  a.Op(call, a.L(step));
  a.Op(inc, R(1));
  a.Op(jmp, a.L(loop));
  a.Bind(step);  // [R1] += previous output byte
  a.Op(push, R(3));
  a.OpB(add, Mem(1), R(2));
  a.Op(movzx, R(2), Mem(1));
  a.Op(pop, R(3));
  a.Op(ret);
  return a.Assemble();
}

// table[v] = TableMap(v) becomes the program's static data; each byte is looked up at
// kGlobalAddress + kGlobalFixedSize plus its value and written back in place.
std::vector<uint8_t> TableProgram() {
  using namespace filter_asm;
  std::vector<uint8_t> table(256);
  for (uint32_t v = 0; v < 256; v++) table[v] = TableMap(v);
  Assembler a;
  int loop = a.NewLabel();
  a.Op(sub, R(1), R(1));
  a.Bind(loop);
  a.Op(cmp, R(1), R(4));
  a.Op(jae, Exit());
  a.Op(movzx, R(2), Mem(1));
  // The static data follows the 64 bytes of global data.
  a.Op(movzx, R(2), Mem(2, vm::kGlobalAddress + vm::kGlobalFixedSize));
  a.OpB(mov, Mem(1), R(2));
  a.Op(inc, R(1));
  a.Op(jmp, a.L(loop));
  return a.Assemble(&table);
}

// channels is reset first, so a plain delta after an earlier delta:N detects again; chain,
// maxBlock and resetEachFile are left as they are. An unknown mode returns false after that reset.
bool ParseFilterMode(const std::string& mode, FilterOptions* f) {
  using Mode = FilterOptions::Mode;
  // Accepts one to three digits with a value of at most 255; delta:0 is refused below, while xor:0
  // is allowed.
  auto number = [](const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = uint32_t(std::stoul(text));
    return *value <= 255;
  };
  uint32_t n = 0;
  f->channels = 0;
  if (mode == "auto") f->mode = Mode::Auto;
  else if (mode == "none") f->mode = Mode::None;
  else if (mode == "x86") f->mode = Mode::X86;
  else if (mode == "e8e9") f->mode = Mode::X86Jumps;
  else if (mode == "ia64") f->mode = Mode::Ia64;
  else if (mode == "colour") f->mode = Mode::Colour;
  else if (mode == "audio") f->mode = Mode::Audio;
  else if (mode == "text") f->mode = Mode::Text;
  else if (mode == "delta") f->mode = Mode::Delta;
  else if (mode.rfind("delta:", 0) == 0 && number(mode.substr(6), &n) && n > 0) {
    f->mode = Mode::Delta;
    f->channels = n;
  } else if (mode.rfind("xor:", 0) == 0 && number(mode.substr(4), &n)) {
    f->mode = Mode::Custom;
    f->program = FilterOptions::Program::Xor;
    f->customCode = XorKeyProgram();
    f->customGlobal = {uint8_t(n)};
  } else if (mode == "reverse" || mode == "sum" || mode == "table") {
    f->mode = Mode::Custom;
    f->program = mode == "reverse" ? FilterOptions::Program::Reverse
                 : mode == "sum"   ? FilterOptions::Program::Sum
                                   : FilterOptions::Program::Table;
    f->customCode = mode == "reverse" ? ReverseProgram() : mode == "sum" ? SumProgram() : TableProgram();
    f->customGlobal.clear();
  } else {
    return false;
  }
  return true;
}

// Returns no blocks for empty data, mode None, or failed detection. Auto tries x86 code, then
// bitmap, wave and delta, and the first match wins. limit lets a nonzero maxBlock shrink each
// filter's cap but never raise it.
std::vector<FilterBlock> PlanFilters(const uint8_t* data, size_t size, const FilterOptions& o) {
  std::vector<FilterBlock> blocks;
  if (size == 0 || o.mode == FilterOptions::Mode::None) return blocks;
  auto limit = [&](uint32_t most) { return o.maxBlock != 0 && o.maxBlock < most ? o.maxBlock : most; };
  FilterBlock model;
  uint64_t start = 0, length = 0;
  switch (o.mode) {
    case FilterOptions::Mode::Auto: {
      if (int kind = X86Kind(data, size)) {
        model.kind = kind;
        SplitCode(&blocks, data, size, limit(kInPlaceLimit - 16), model);
        return blocks;
      }
      uint32_t stride = 0, frame = 0;
      if (Bitmap(data, size, &start, &length, &stride)) {
        model.kind = kColourPredict;
        // r0 = stride + 3 is the width ColourForward takes, so its row-above distance equals the
        // stride, and the stride as unit keeps blocks on whole rows.
        model.r0 = stride + 3;
        Split(&blocks, start, length, limit(kCopyLimit - 1), stride, model);
        return blocks;
      }
      if (Wave(data, size, &start, &length, &frame)) {
        model.kind = kAudioPredict;
        model.r0 = frame;
        // The frame size as unit makes each block start on a whole frame, so channel 0 inside a
        // block is always the frame's first channel.
        Split(&blocks, start, length, limit(kCopyLimit - 1), frame, model);
        return blocks;
      }
      if (uint32_t width = DetectDelta(data, size)) {
        model.kind = kDelta;
        model.r0 = width;
        // The record width as unit keeps columns aligned from one block to the next.
        Split(&blocks, 0, size, limit(kCopyLimit - 1), width, model);
      }
      return blocks;
    }
    case FilterOptions::Mode::X86:
    case FilterOptions::Mode::X86Jumps:
      model.kind = o.mode == FilterOptions::Mode::X86 ? kX86Calls : kX86CallsJumps;
      SplitCode(&blocks, data, size, limit(kInPlaceLimit - 16), model);
      return blocks;
    case FilterOptions::Mode::Ia64:
      model.kind = kIa64Branches;
      // Blocks start at multiples of 16, so each block's bundle number from position >> 4 stays
      // exact.
      Split(&blocks, 0, size, limit(kInPlaceLimit - 16), 16, model);
      return blocks;
    case FilterOptions::Mode::Delta:
      model.kind = kDelta;
      model.r0 = o.channels != 0 ? o.channels : DetectDelta(data, size);
      // Width 1 is the fallback when detection finds nothing, including data under 4096 bytes.
      if (model.r0 == 0) model.r0 = 1;
      Split(&blocks, 0, size, limit(kCopyLimit - 1), model.r0, model);
      return blocks;
    case FilterOptions::Mode::Colour: {
      uint32_t stride = 0;
      if (!Bitmap(data, size, &start, &length, &stride)) return blocks;
      model.kind = kColourPredict;
      model.r0 = stride + 3;
      Split(&blocks, start, length, limit(kCopyLimit - 1), stride, model);
      return blocks;
    }
    case FilterOptions::Mode::Audio: {
      uint32_t frame = 0;
      if (!Wave(data, size, &start, &length, &frame)) return blocks;
      model.kind = kAudioPredict;
      model.r0 = frame;
      Split(&blocks, start, length, limit(kCopyLimit - 1), frame, model);
      return blocks;
    }
    case FilterOptions::Mode::Text:
      // Escapes can double a block; keep the escaped form below the limit.
      model.kind = kUpperCaseEscape;
      Split(&blocks, 0, size, limit(kCopyLimit / 2 - 1), 1, model);
      return blocks;
    case FilterOptions::Mode::Custom:
      // The reverse program writes after the block.
      model.kind = 0;
      Split(&blocks, 0, size,
            limit(o.program == FilterOptions::Program::Reverse ? kCopyLimit - 1 : kInPlaceLimit - 16), 1, model);
      return blocks;
    default:
      return blocks;
  }
}

bool ApplyFilters(const uint8_t* data, size_t size, const std::vector<FilterBlock>& blocks,
                  const FilterOptions& o, std::vector<uint8_t>* transformed,
                  std::vector<FilterRecordPlan>* records) {
  transformed->clear();
  records->clear();
  FilterMachine machine;
  machine.EnsureMemory();
  uint64_t done = 0;
  uint32_t index = 0;
  for (const FilterBlock& b : blocks) {
    // Blocks must come in ascending, non-overlapping order inside the data; one that starts before
    // the end of the last kept block, or runs past size, is skipped. Gaps, and blocks whose check
    // fails, are copied through unchanged, since done moves only past a kept block.
    if (b.start < done || b.start + b.length > size) continue;
    transformed->insert(transformed->end(), data + done, data + b.start);
    done = b.start;
    const uint8_t* original = data + b.start;
    // The decoder's file position of the block: plain bytes and filter
    // outputs before it, that is its offset in the original file.
    const uint32_t position = uint32_t(b.start);
    Bytes window, inner;
    FilterRecordPlan first, second;
    bool ok = true;
    const uint8_t* source = original;
    uint32_t sourceLength = b.length;
    // When chained, the first filter works on the delta-1 form of the block: its check compares
    // against inner, and the delta check compares against the original. Custom and text blocks are
    // never chained.
    if (o.chain && b.kind != 0 && b.kind != kUpperCaseEscape) {
      // The decoder runs this record's filter first, then delta by 1.
      inner = DeltaForward(original, b.length, 1);
      source = inner.data();
      second.code = StandardFilterCode(kDelta);
      second.regs[0] = 1;
      second.regMask = 1;
    }
    if (b.kind == 0) {
      first.code = o.customCode;
      first.globalData = o.customGlobal;
      if (o.program == FilterOptions::Program::Xor) {
        // R0 carries the count of blocks kept so far, which the program adds to the key, so key 7
        // gives 7, 8, 9 for the first three kept blocks.
        first.regs[0] = index;
        first.regMask = 1;
      }
      uint8_t key = uint8_t((o.customGlobal.empty() ? 0 : o.customGlobal[0]) + index);
      window = CustomForward(o.program, source, sourceLength, key);
      ok = !first.code.empty();
    } else {
      first.code = StandardFilterCode(b.kind);
      first.regs[0] = b.r0;
      first.regs[1] = b.r1;
      first.regMask = uint8_t((b.r0 != 0 ? 1 : 0) | (b.r1 != 0 ? 2 : 0));
      ok = !first.code.empty() && Forward(b.kind, source, sourceLength, b.r0, b.r1, position, &window);
    }
    if (ok) {
      // Check against the decoder's own filters, exactly as it will run them.
      FilterProgram program;
      machine.Prepare(first.code.data(), uint32_t(first.code.size()), &program);
      // R3 holds the global data address, R4 the window length and R6 the block's file position.
      uint32_t regs[7] = {first.regs[0], first.regs[1], 0, vm::kGlobalAddress, uint32_t(window.size()), 0, position};
      ok = Inverts(machine, program, window, source, sourceLength, regs, first.globalData);
      if (ok && !second.code.empty()) {
        FilterProgram delta;
        machine.Prepare(second.code.data(), uint32_t(second.code.size()), &delta);
        uint32_t dregs[7] = {1, 0, 0, vm::kGlobalAddress, b.length, 0, position};
        ok = Inverts(machine, delta, inner, original, b.length, dregs);
      }
    }
    if (!ok) continue;
    // position is where the window starts in the transformed output; a chained second record
    // shares it and covers the first filter's output length.
    first.position = transformed->size();
    first.length = uint32_t(window.size());
    // Only the file's first kept record asks for a reset.
    first.reset = o.resetEachFile && records->empty();
    records->push_back(first);
    if (!second.code.empty()) {
      second.position = first.position;
      second.length = sourceLength;
      records->push_back(second);
    }
    transformed->insert(transformed->end(), window.begin(), window.end());
    done = b.start + b.length;
    index++;
  }
  transformed->insert(transformed->end(), data + done, data + size);
  return !records->empty();
}

void FilterRecordWriter::Reset() {
  defined_.clear();
  lastLengths_.clear();
  lastNumber_ = 0;
}

std::vector<uint8_t> FilterRecordWriter::Record(const FilterRecordPlan& plan, uint32_t start) {
  filter_asm::BitSink body;
  // Flag bits: 0x80 number field, 0x40 start biased by 258, 0x20 length, 0x10 registers, 0x08
  // global data; the low three bits code the body length.
  uint32_t flags = 0;
  if (plan.reset) {
    // Number field 0: the decoder discards every filter and block it has,
    // and this record defines filter 0 anew.
    Reset();
    flags |= 0x80;
    body.Number(0);
  }
  uint32_t number = 0;
  while (number < defined_.size() && defined_[number] != plan.code) number++;
  // Programs are matched by identical code bytes; an unmatched one takes the next number and is
  // defined by this record.
  const bool isNew = number == defined_.size();
  // The number field, written as number + 1, is left out when the filter repeats the last one, but
  // a new filter other than 0 always names itself. With A as 0, B as 1 and B last, B again needs
  // no field and A gets field 1.
  if (!plan.reset && (number != lastNumber_ || (isNew && number != 0))) {
    flags |= 0x80;
    body.Number(number + 1);
  }
  // Start 300 sets 0x40 and stores 42; start 100 stores 100.
  if (start >= 258) {
    flags |= 0x40;
    body.Number(start - 258);
  } else {
    body.Number(start);
  }
  // The length goes out for a new filter or when it differs from this filter's previous length.
  if (isNew || lastLengths_[number] != plan.length) {
    flags |= 0x20;
    body.Number(plan.length);
  }
  if (plan.regMask != 0) {
    flags |= 0x10;
    body.Bits(plan.regMask, 7);
    for (int i = 0; i < 7; i++) {
      if (plan.regMask & (1 << i)) body.Number(plan.regs[i]);
    }
  }
  // Code travels only with a filter's first use; later records name it by number.
  if (isNew) {
    body.Number(uint32_t(plan.code.size()));
    for (uint8_t b : plan.code) body.Bits(b, 8);
    defined_.push_back(plan.code);
    lastLengths_.push_back(0);
  }
  if (!plan.globalData.empty()) {
    flags |= 0x08;
    body.Number(uint32_t(plan.globalData.size()));
    for (uint8_t b : plan.globalData) body.Bits(b, 8);
  }
  // lastLengths_[number] exists here because a new filter pushed its slot above.
  lastNumber_ = number;
  lastLengths_[number] = plan.length;

  std::vector<uint8_t> out;
  size_t n = body.bytes.size();
  // Body length n: up to 6 is coded as n - 1 in the flags byte, up to 262 as 6 plus a byte n - 7,
  // larger as 7 plus two bytes high first; n = 10 gives flags | 6 followed by 3.
  if (n <= 6) {
    out.push_back(uint8_t(flags | (n - 1)));
  } else if (n <= 262) {
    out.push_back(uint8_t(flags | 6));
    out.push_back(uint8_t(n - 7));
  } else {
    out.push_back(uint8_t(flags | 7));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
  }
  out.insert(out.end(), body.bytes.begin(), body.bytes.end());
  return out;
}

}  // namespace vekpack
