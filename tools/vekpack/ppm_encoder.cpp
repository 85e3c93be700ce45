#include "ppm_encoder.h"

#include <algorithm>
#include <cstring>

#include "ppm_block_writer.h"
#include "vekpack/filter_encoder.h"

namespace {

constexpr uint32_t kWindowSize = 1u << 22;
constexpr uint32_t kMinMatch = 32;   // escape 4: length 32..287
constexpr uint32_t kMaxMatch = 287;
constexpr uint32_t kMinRun = 4;      // escape 5: length 4..259
constexpr uint32_t kMaxRun = 259;
// A repeat costs the escape byte, the command and four more symbols, and
// the model does not learn the bytes it covers; only long ones pay.
constexpr uint32_t kDefaultMinMatch = 200;
constexpr uint32_t kDefaultMinRun = 160;
constexpr int kHashBits = 16;

uint32_t Hash8(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

int RarestByte(const uint8_t* data, size_t size, int current) {
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int best = current;
  for (int b = 0; b < 256; b++) {
    if (counts[b] < counts[best]) best = b;
  }
  return best;
}

// Compressed size of data in a fresh model, without writing the model's
// result anywhere: the estimate behind the automatic choice.
size_t PpmTrialSize(const uint8_t* data, size_t size, const PpmOptions& options) {
  PpmBlockWriter w;
  std::vector<uint8_t> out;
  w.StartBlock(&out, true, options.order, options.heapMiB, -1);
  for (size_t i = 0; i < size; i++) w.Literal(data[i]);
  w.EndFile();
  return out.size();
}

}  // namespace

bool LooksLikeText(const uint8_t* data, size_t size) {
  size_t n = std::min<size_t>(size, 1 << 16);
  if (n == 0) return false;
  size_t control = 0;
  size_t printable = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = data[i];
    if (b == '\n' || b == '\r' || b == '\t') {
      printable++;
    } else if (b < 32 || b == 127) {
      control++;
    } else if (b < 127) {
      printable++;
    }
  }
  return control * 100 < n && printable * 10 >= n * 7;
}

struct MixedEncoder::State {
  State(const LzOptions& lzIn, const PpmOptions& ppmIn)
      : lzOptions(lzIn), options(ppmIn), lz(lzIn) {
    options.order = PpmBlockWriter::ValidOrder(options.order);
    options.heapMiB = std::clamp(options.heapMiB, 1, 256);
  }

  bool UsePpm(const uint8_t* data, size_t size) const {
    switch (options.use) {
      case PpmOptions::Use::Always:
        return true;
      case PpmOptions::Use::Off:
        return false;
      default:
        break;
    }
    if (!LooksLikeText(data, size)) return false;
    // The best LZ levels are slow; above the default level the trial runs
    // at the default and PPM must beat it by the usual gain of the best.
    LzOptions fast = lzOptions;
    fast.level = std::min(lzOptions.level, 3);
    LzEncoder trial(fast);
    size_t lzSize = trial.Compress(data, size, false).size();
    if (lzOptions.level > 3) lzSize -= lzSize / 8;
    return PpmTrialSize(data, size, options) < lzSize;
  }

  // One PPM part: data[start, start + size) of the file, whose earlier
  // bytes are history for matches; the records from `*nextRecord` on whose
  // blocks start in the part go into it.
  void EncodePpm(const uint8_t* file, size_t start, size_t size, bool last,
                 const std::vector<vekpack::FilterRecordPlan>& records, size_t* next, std::vector<uint8_t>* out);

  LzOptions lzOptions;
  PpmOptions options;
  LzEncoder lz;
  PpmBlockWriter ppm;
  PpmStats stats;
  bool started = false;
  bool modelExists = false;  // the decoder holds this run's model
  std::vector<uint32_t> hashes;
};

void MixedEncoder::State::EncodePpm(const uint8_t* file, size_t start, size_t size, bool last,
                                    const std::vector<vekpack::FilterRecordPlan>& records, size_t* nextRecord,
                                    std::vector<uint8_t>* out) {
  PpmBlockWriter& w = ppm;
  bool fresh = !modelExists;
  int escape = -1;
  if (fresh) {
    int wanted = options.escape >= 0 ? options.escape & 255 : RarestByte(file + start, size, w.escapeByte);
    if (wanted != w.escapeByte) escape = wanted;
    stats.freshModels++;
  }
  uint32_t restartsBefore = fresh ? 0 : w.model.restarts;
  int order = options.order;
  int heapMiB = options.heapMiB;
  if (fresh && !options.cycle.empty()) {
    const auto& next = options.cycle[(stats.freshModels - 1) % options.cycle.size()];
    order = PpmBlockWriter::ValidOrder(next.first);
    heapMiB = std::clamp(next.second, 1, 256);
  }
  w.StartBlock(out, fresh, order, heapMiB, escape);
  modelExists = true;

  uint32_t minMatch = options.minMatch != 0 ? std::max(options.minMatch, kMinMatch) : kDefaultMinMatch;
  uint32_t minRun = options.minMatch != 0 ? std::max(options.minMatch, kMinRun) : kDefaultMinRun;
  hashes.assign(size_t{1} << kHashBits, 0);
  // Positions of the file's earlier bytes, so that matches reach them.
  size_t from = start > kWindowSize ? start - kWindowSize : 0;
  for (size_t p = from; p + 8 <= start; p++) hashes[Hash8(file + p)] = static_cast<uint32_t>(p + 1);

  const size_t end = start + size;
  for (size_t i = start; i < end;) {
    // A record goes out before any step that could reach its block: the
    // decoder takes the block start relative to its position here.
    while (*nextRecord < records.size() && records[*nextRecord].position < std::min<uint64_t>(end, i + kMaxMatch + 1)) {
      const vekpack::FilterRecordPlan& plan = records[(*nextRecord)++];
      w.Symbol(static_cast<uint8_t>(w.escapeByte));
      w.Symbol(PpmBlockWriter::kFilter);
      for (uint8_t b : lz.PpmFilterRecord(plan, static_cast<uint32_t>(plan.position - i))) w.Symbol(b);
      stats.filterRecords++;
    }
    if (i > 0) {
      uint32_t run = 0;
      while (run < kMaxRun && i + run < end && file[i + run] == file[i - 1]) run++;
      if (run >= minRun) {
        w.Run(run);
        stats.runs++;
        i += run;
        continue;
      }
    }
    if (i + 8 <= end) {
      uint32_t h = Hash8(file + i);
      uint32_t candidate = hashes[h];
      hashes[h] = static_cast<uint32_t>(i + 1);
      if (candidate != 0) {
        size_t c = candidate - 1;
        size_t distance = i - c;
        if (distance >= 2 && distance < kWindowSize) {
          uint32_t length = 0;
          uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxMatch, end - i));
          while (length < limit && file[c + length] == file[i + length]) length++;
          if (length >= minMatch) {
            w.Match(static_cast<uint32_t>(distance), length);
            stats.matches++;
            i += length;
            continue;
          }
        }
      }
    }
    if (file[i] == w.escapeByte) stats.escapedLiterals++;
    w.Literal(file[i]);
    i++;
  }
  if (last) {
    w.EndFile();
  } else {
    w.EndBlock();
  }
  stats.ppmBytes += size;
  stats.restarts += w.model.restarts - restartsBefore;
}

MixedEncoder::MixedEncoder(const LzOptions& lz, const PpmOptions& ppm) : state_(new State(lz, ppm)) {}
MixedEncoder::~MixedEncoder() = default;

const PpmStats& MixedEncoder::Stats() const { return state_->stats; }
const LzStats& MixedEncoder::LzStatistics() const { return state_->lz.Stats(); }

std::vector<uint8_t> MixedEncoder::Compress(const uint8_t* data, size_t size, bool solid) {
  return CompressWithFilters(data, size, solid, {});
}

std::vector<uint8_t> MixedEncoder::CompressWithFilters(const uint8_t* data, size_t size, bool solid,
                                                       const std::vector<vekpack::FilterRecordPlan>& records) {
  State& s = *state_;
  const bool continues = solid && s.started;
  if (!continues) {
    // A non-solid file starts the decoder with escape byte 2 and must not
    // rely on an earlier model.
    s.ppm.escapeByte = 2;
    s.modelExists = false;
  }
  s.started = true;

  struct Part {
    size_t start;
    size_t size;
    bool ppm;
  };
  std::vector<Part> parts;
  size_t step = s.options.segmentSize != 0 ? s.options.segmentSize : std::max<size_t>(size, 1);
  for (size_t at = 0; at < size; at += step) {
    size_t n = std::min(step, size - at);
    bool ppm = s.UsePpm(data + at, n);
    if (!parts.empty() && parts.back().ppm == ppm) {
      parts.back().size += n;
    } else {
      parts.push_back({at, n, ppm});
    }
  }
  if (parts.empty() || s.options.use == PpmOptions::Use::Off) {
    s.stats.lzBytes += size;
    return s.lz.CompressWithFilters(data, size, solid, records);
  }

  std::vector<uint8_t> out;
  size_t nextRecord = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    const Part& p = parts[i];
    bool last = i + 1 == parts.size();
    bool partSolid = continues || i > 0;
    if (i > 0) s.stats.switches++;
    if (p.ppm) {
      if (i == 0 && continues) {
        // The previous file may have left LZ tables for this one to go on
        // with; leave that block first.
        std::vector<uint8_t> end = s.lz.LeaveForPpm();
        out.insert(out.end(), end.begin(), end.end());
      }
      // The LZ side learns of the part first: a fresh start resets the
      // filter numbering that the part's records then use.
      s.lz.AddPpmPart(data + p.start, p.size, partSolid);
      s.EncodePpm(data, p.start, p.size, last, records, &nextRecord, &out);
    } else {
      std::vector<vekpack::FilterRecordPlan> own;
      for (; nextRecord < records.size() && records[nextRecord].position < p.start + p.size; nextRecord++) {
        own.push_back(records[nextRecord]);
        own.back().position -= p.start;
      }
      std::vector<uint8_t> part = s.lz.CompressWithFilters(data + p.start, p.size, partSolid, own, !last);
      out.insert(out.end(), part.begin(), part.end());
      s.stats.lzBytes += p.size;
    }
  }
  return out;
}
