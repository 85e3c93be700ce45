#pragma once
// The PPM model of PPM blocks (prediction by partial matching, variant H):
// contexts of up to 64 preceding bytes with symbol statistics in their own
// heap, binary contexts with adaptive probabilities, secondary escape
// estimation. Encoder and decoder must update it identically, bit for bit,
// so the decoding step is a template over the entropy coder: the stub uses
// the block's range decoder; the compressor's encoding step (in the tools)
// mirrors it on the same state.
//
// Contexts and state arrays live in the UnitHeap and refer to each other by
// 32-bit heap offsets. Every offset the decoder follows is checked against
// the heap, so that corrupt data ends the block but never reaches outside.
#include "decode/inline_hints.h"
#include "decode/unit_heap.h"

#pragma pack(push, 1)
struct PpmState {
  uint8_t symbol;
  uint8_t freq;
  uint32_t successor;  // a context, a text position or 0
};
// One unit. With one state (`stateCount` 1) the state itself takes the
// place of `freqSum` and `states`.
struct PpmContext {
  uint16_t stateCount;
  uint16_t freqSum;
  uint32_t states;
  uint32_t suffix;
  PpmState* Sole() { return reinterpret_cast<PpmState*>(reinterpret_cast<uint8_t*>(this) + 2); }
};
#pragma pack(pop)
static_assert(sizeof(PpmState) == 6 && sizeof(PpmContext) == 12);

struct PpmEscapeStat {
  uint16_t sum;
  uint8_t shift;
  uint8_t count;
};

class PpmModel {
 public:
  static constexpr int kMaxOrder = 64;
  static constexpr uint32_t kMaxFreq = 124;
  static constexpr uint32_t kBinScale = 1u << 14;

  // Allocates (or keeps a same-sized) heap and builds a fresh model; false
  // when the heap cannot be allocated.
  bool Start(uint32_t heapSize, int order);
  void Release();
  bool HasHeap() const { return heap.Exists(); }
  // False once corrupt data stopped a decode midway: only a fresh model
  // may continue then.
  bool HasContext() const { return currentContext != 0; }

  // One byte, or -1 for corrupt data. Coder: GetCount(total),
  // DecodeBinary(size0), Decode(lowCount, highCount). Inline: call it from
  // one loop and wrap it for other callers.
  template <class Coder>
  int DecodeByte(Coder& coder);

  // --- Shared with the encoding step. ---
  void InitModel(int order);
  void ResetModel();
  void Restart() {
    restarts++;
    ResetModel();
    maskStamp = 0;
  }
  void RescaleContext(PpmContext* context);
  void LearnSymbol();
  uint32_t BuildSuccessors(bool skip, PpmState* p1);
  // After a symbol: move up to its successor context or learn it.
  void UpdateAfterSymbol() {
    if (orderDrop == 0 && matchedState->successor > heap.textEnd) {
      currentContext = topContext = matchedState->successor;
    } else {
      LearnAfterSymbol();
    }
  }
  // LearnSymbol, then the exclusions cleared once maskStamp wrapped.
  void LearnAfterSymbol();
  // The probability slot of a binary context.
  uint16_t& SingleProb(PpmContext* context, PpmState* sole) {
    prevHighBits = kHighByteFlag[matchedState->symbol];
    uint32_t suffixCount = Context(context->suffix)->stateCount;
    return singleProb[(sole->freq - 1) & 127]
                     [lastWasHit + kSuffixSizeClass[(suffixCount - 1) & 255] + prevHighBits +
                      2 * kHighByteFlag[sole->symbol] + (successRun < 0 ? 32 : 0)];
  }
  void BinaryHit(PpmContext* context, uint16_t& prob) {
    PpmState* s = context->Sole();
    prob = static_cast<uint16_t>(prob + 128 - ((prob + 32) >> 7));
    matchedState = s;
    if (s->freq < 128) s->freq++;
    lastWasHit = 1;
    successRun++;
  }
  void BinaryEscape(PpmContext* context, uint16_t& prob) {
    prob = static_cast<uint16_t>(prob - ((prob + 32) >> 7));
    escapeInit = kEscapeInitTable[prob >> 10];
    maskedCount = 1;
    symbolMask[context->Sole()->symbol] = maskStamp;
    lastWasHit = 0;
    matchedState = nullptr;
  }
  // Escape estimator of a context after an escape from one with
  // maskedCount symbols; sets `escape` to the estimated escape frequency.
  PpmEscapeStat* EscapeEstimate(PpmContext* context, uint32_t& escape) {
    uint32_t n = context->stateCount;
    if (n == 256) {
      escape = 1;
      return &rootEscapeStat;
    }
    uint32_t d = n - maskedCount;
    uint32_t suffixCount = Context(context->suffix)->stateCount;
    PpmEscapeStat* e = &escapeStats[kEscapeRowOf[(d - 1) & 255]]
                                   [(d < suffixCount - n ? 1 : 0) + (context->freqSum < 11 * n ? 2 : 0) +
                                    (maskedCount > d ? 4 : 0) + prevHighBits];
    uint32_t r = e->sum >> e->shift;
    e->sum = static_cast<uint16_t>(e->sum - r);
    escape = r + (r == 0);
    return e;
  }
  static void EscapeStatHit(PpmEscapeStat* e) {
    if (e->shift < 7 && --e->count == 0) {
      e->sum = static_cast<uint16_t>(e->sum << 1);
      e->count = static_cast<uint8_t>(3 << e->shift);
      e->shift++;
    }
  }
  void FirstStateHit(PpmContext* context, PpmState* s) {
    lastWasHit = 2 * s->freq > context->freqSum;
    successRun += lastWasHit;
    matchedState = s;
    s->freq += 4;
    context->freqSum += 4;
    if (s->freq > kMaxFreq) RescaleContext(context);
  }
  void LaterStateHit(PpmContext* context, PpmState* s) {
    matchedState = s;
    s->freq += 4;
    context->freqSum += 4;
    if (s[0].freq > s[-1].freq) {
      PpmState t = s[0];
      s[0] = s[-1];
      s[-1] = t;
      matchedState = --s;
      if (s->freq > kMaxFreq) RescaleContext(context);
    }
  }
  void EscapedHit(PpmContext* context, PpmState* s, PpmEscapeStat* e) {
    EscapeStatHit(e);
    matchedState = s;
    s->freq += 4;
    context->freqSum += 4;
    if (s->freq > kMaxFreq) RescaleContext(context);
    maskStamp++;
    successRun = successRunStart;
  }

  // Any reference, even one outside the heap: integer arithmetic, and a
  // prefetch never faults.
  void Prefetch(uint32_t ref) const {
    VEK_PREFETCH(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(heap.base) + ref));
  }
  PpmContext* Context(uint32_t ref) { return reinterpret_cast<PpmContext*>(heap.base + ref); }
  PpmState* States(uint32_t ref) { return reinterpret_cast<PpmState*>(heap.base + ref); }
  uint32_t Ref(const void* p) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - heap.base); }
  // A reference the decoder may follow to a context (or a state array of
  // stateCount states): above the text, inside the heap.
  bool IsUnit(uint32_t ref) const { return ref > heap.textEnd && ref <= heap.heapLimit; }
  bool IsStateArray(uint32_t ref, uint32_t count) const {
    return ref > heap.textEnd && count <= 256 && ref + count * 6 <= heap.heapLimit + UnitHeap::kUnitSize;
  }

  static constexpr uint8_t kEscapeInitTable[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
  static constexpr uint16_t kSingleProbInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
  static const uint8_t kEscapeRowOf[256];
  static const uint8_t kSuffixSizeClass[256];
  static const uint8_t kHighByteFlag[256];

  UnitHeap heap;
  uint32_t currentContext = 0;
  uint32_t topContext = 0;
  PpmState* matchedState = nullptr;
  uint32_t maskedCount = 0;
  uint32_t escapeInit = 0;
  int32_t orderDrop = 0;
  int32_t modelOrder = 0;
  int32_t successRun = 0;
  int32_t successRunStart = 0;
  uint8_t maskStamp = 1;
  uint8_t lastWasHit = 0;
  uint8_t prevHighBits = 0;
  uint8_t symbolMask[256] = {};
  uint16_t singleProb[128][64] = {};
  PpmEscapeStat escapeStats[25][16] = {};
  PpmEscapeStat rootEscapeStat = {};
  uint32_t restarts = 0;  // exhausted heaps so far, for tests and statistics

 private:
  template <class Coder>
  bool DecodeInContext(Coder& coder, PpmContext* context, uint32_t count);
  template <class Coder>
  bool DecodeEscapes(Coder& coder, PpmContext* context);
  template <class Coder>
  bool DecodeAfterEscape(Coder& coder, PpmContext* context);
  int Fail() {
    currentContext = 0;
    return -1;
  }
};

// The common outcomes (a binary context, the first state of a context,
// the successor of a known context) run inline in the caller's loop; the
// later states, the escapes and the learning step are calls of their own.
template <class Coder>
VEK_ALWAYS_INLINE int PpmModel::DecodeByte(Coder& coder) {
  if (!IsUnit(currentContext)) return Fail();
  PpmContext* context = Context(currentContext);
  if (context->stateCount != 1) {
    if (!IsStateArray(context->states, context->stateCount)) return Fail();
    PpmState* s = States(context->states);
    // Most often the first state is the symbol and its successor the next
    // context: its record loads while the divisions run.
    Prefetch(s->successor);
    uint32_t total = context->freqSum;
    uint32_t count = coder.GetCount(total);
    if (count >= total) return Fail();
    uint32_t high = s->freq;
    if (count < high) {
      coder.Decode(0, high);
      FirstStateHit(context, s);
    } else if (!DecodeInContext(coder, context, count)) {
      return Fail();
    }
  } else {
    if (matchedState == nullptr || !IsUnit(context->suffix)) return Fail();
    Prefetch(context->Sole()->successor);
    uint16_t& prob = SingleProb(context, context->Sole());
    if (coder.DecodeBinary(prob)) {
      BinaryHit(context, prob);
    } else {
      BinaryEscape(context, prob);
    }
  }
  if (matchedState == nullptr && !DecodeEscapes(coder, context)) return Fail();
  int symbol = matchedState->symbol;
  UpdateAfterSymbol();
  return symbol;
}

// The first step past the first state (its count is at or above the first
// frequency, below the total): a later state or the escape.
template <class Coder>
VEK_NOINLINE bool PpmModel::DecodeInContext(Coder& coder, PpmContext* context, uint32_t count) {
  if (matchedState == nullptr) return false;
  lastWasHit = 0;
  PpmState* s = States(context->states);
  PpmState* const end = s + context->stateCount;
  uint32_t high = s->freq;
  while (++s != end) {
    high += s->freq;
    if (high > count) {
      coder.Decode(high - s->freq, high);
      LaterStateHit(context, s);
      return true;
    }
  }
  prevHighBits = kHighByteFlag[matchedState->symbol];
  coder.Decode(high, context->freqSum);
  const uint8_t stamp = maskStamp;
  for (s = States(context->states); s != end; s++) symbolMask[s->symbol] = stamp;
  maskedCount = context->stateCount;
  matchedState = nullptr;
  return true;
}

// After an escape: down the suffixes to the first context with symbols not
// yet excluded, until one of them codes the symbol.
template <class Coder>
VEK_NOINLINE bool PpmModel::DecodeEscapes(Coder& coder, PpmContext* context) {
  do {
    do {
      orderDrop++;
      uint32_t suffix = context->suffix;
      if (!IsUnit(suffix)) return false;
      context = Context(suffix);
    } while (context->stateCount == maskedCount);
    currentContext = Ref(context);
    if (!DecodeAfterEscape(coder, context)) return false;
  } while (matchedState == nullptr);
  return true;
}

template <class Coder>
VEK_ALWAYS_INLINE bool PpmModel::DecodeAfterEscape(Coder& coder, PpmContext* context) {
  uint32_t n = context->stateCount;
  if (n < maskedCount || !IsStateArray(context->states, n)) return false;
  if (n != 256 && !IsUnit(context->suffix)) return false;
  uint32_t wanted = n - maskedCount;
  uint32_t escape;
  PpmEscapeStat* e = EscapeEstimate(context, escape);
  // The states not excluded, in order, without a branch per state: each
  // state is written as the next candidate and counts when it is not
  // excluded. Only the first `wanted` of them take part; more are there
  // only when a rescale dropped a symbol from this context that a longer
  // one still has.
  PpmState* candidates[256];
  uint32_t found = 0;
  uint32_t sum = 0;
  const uint8_t stamp = maskStamp;
  PpmState* s = States(context->states);
  PpmState* const end = s + n;
  auto take = [&](PpmState* state) {
    uint32_t open = symbolMask[state->symbol] != stamp;
    candidates[found] = state;
    sum += state->freq * open;
    found += open;
  };
  if (n & 1) take(s++);
  for (; s != end; s += 2) {
    take(s);
    take(s + 1);
  }
  if (found < wanted) return false;
  if (found > wanted) {
    found = wanted;
    sum = 0;
    for (uint32_t i = 0; i < found; i++) sum += candidates[i]->freq;
  }
  uint32_t total = escape + sum;
  uint32_t count = coder.GetCount(total);
  if (count >= total) return false;
  if (count < sum) {
    PpmState** p = candidates;
    uint32_t high = (*p)->freq;
    while (high <= count) high += (*++p)->freq;
    s = *p;
    coder.Decode(high - s->freq, high);
    EscapedHit(context, s, e);
    return true;
  }
  coder.Decode(sum, total);
  for (uint32_t i = 0; i < found; i++) symbolMask[candidates[i]->symbol] = stamp;
  e->sum = static_cast<uint16_t>(e->sum + total);
  maskedCount = n;
  return true;
}
