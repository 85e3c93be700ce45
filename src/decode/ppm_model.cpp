/*
 * Holds the PPM context tree in a unit heap and updates it after each decoded symbol. Start takes
 * the heap and builds an order-0 root holding all 256 symbols, and Release gives the heap back.
 * LearnSymbol runs after a symbol is matched: it bumps the symbol in the suffix context, adds it
 * to each context from topContext down to currentContext, and moves to the successor context. When
 * a successor still points into the text area, BuildSuccessors turns it into real contexts. Any
 * failed allocation or inconsistent link calls Restart. RescaleContext halves a context's
 * frequencies and drops states that reach zero.
 */
#include "decode/ppm_model.h"

namespace {

// Three 256-entry byte lookups, filled by MakeTables at compile time and copied into PpmModel's
// static arrays below.
struct ModelTables {
  uint8_t escapeRowOf[256];
  uint8_t suffixSizeClass[256];
  uint8_t highByteFlag[256];
};

constexpr ModelTables MakeTables() {
  ModelTables t{};
  // 0, 1, 2, then 3 once, 4 twice, 5 three times, ...: 24 fills 234..255.
  uint32_t value = 3;
  uint32_t left = 1;
  for (uint32_t i = 0; i < 256; i++) {
    if (i < 3) {
      t.escapeRowOf[i] = static_cast<uint8_t>(i);
      continue;
    }
    t.escapeRowOf[i] = static_cast<uint8_t>(value);
    // After value v is written v - 2 times, the next value starts: i = 3 gets 3, then 4 and 5 get
    // 4, and 6 to 8 get 5.
    if (--left == 0) {
      value++;
      left = value - 2;
    }
  }
  for (uint32_t i = 0; i < 256; i++) {
    // 0 maps to 0, 1 to 2, 2..10 to 4, and 11 and above to 6; highByteFlag is 8 from 0x40 up.
    t.suffixSizeClass[i] = static_cast<uint8_t>(i == 0 ? 0 : i == 1 ? 2 : i < 11 ? 4 : 6);
    t.highByteFlag[i] = static_cast<uint8_t>(i < 0x40 ? 0 : 8);
  }
  return t;
}

constexpr ModelTables kTables = MakeTables();
// Pins the table boundaries, so a change to the loops above fails the build.
static_assert(kTables.escapeRowOf[233] == 23 && kTables.escapeRowOf[234] == 24 && kTables.escapeRowOf[255] == 24);
static_assert(kTables.suffixSizeClass[10] == 4 && kTables.suffixSizeClass[11] == 6);

// States of a context are found by symbol; a context that lacks one (only
// a model gone wrong) yields none.
PpmState* FindState(PpmState* s, uint32_t count, uint8_t symbol) {
  PpmState* const end = s + count;
  // An odd count tests the first state alone, so the loop can check pairs up to end; a count of 0
  // returns nullptr.
  if (count & 1) {
    if (s->symbol == symbol) return s;
    s++;
  }
  for (; s != end; s += 2) {
    if (s[0].symbol == symbol) return s;
    if (s[1].symbol == symbol) return s + 1;
  }
  return nullptr;
}

}  // namespace

// The tables are computed at compile time; these copies make them plain
// arrays the decode loop can index.
#define ROW8(t, i) t[i], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7]
#define ROW64(t, i) \
  ROW8(t, i), ROW8(t, i + 8), ROW8(t, i + 16), ROW8(t, i + 24), ROW8(t, i + 32), ROW8(t, i + 40), ROW8(t, i + 48), \
      ROW8(t, i + 56)
#define TABLE256(t) ROW64(t, 0), ROW64(t, 64), ROW64(t, 128), ROW64(t, 192)
const uint8_t PpmModel::kEscapeRowOf[256] = {TABLE256(kTables.escapeRowOf)};
const uint8_t PpmModel::kSuffixSizeClass[256] = {TABLE256(kTables.suffixSizeClass)};
const uint8_t PpmModel::kHighByteFlag[256] = {TABLE256(kTables.highByteFlag)};
#undef TABLE256
#undef ROW64
#undef ROW8

// On heap failure only currentContext is cleared, and the caller gets false.
bool PpmModel::Start(uint32_t heapSize, int order) {
  if (!heap.Start(heapSize)) {
    currentContext = 0;
    return false;
  }
  InitModel(order);
  return true;
}

void PpmModel::Release() {
  heap.Release();
  currentContext = topContext = 0;
  matchedState = nullptr;
}

void PpmModel::InitModel(int order) {
  maskStamp = 1;
  modelOrder = order;
  ResetModel();
  rootEscapeStat.shift = 7;
}

void PpmModel::ResetModel() {
  memset(symbolMask, 0, sizeof(symbolMask));
  heap.Init();
  // Starts negative, below the order capped at 12: order 6 gives -7, and order 20 gives -13.
  successRunStart = -(modelOrder < 12 ? modelOrder : 12) - 1;

  uint32_t root = heap.AllocContextUnit();
  PpmContext* context = Context(root);
  context->suffix = 0;
  orderDrop = modelOrder;
  // Each symbol starts at frequency 1 and freqSum is one above their total; two states fit a unit,
  // so 256 states take 128 units.
  context->stateCount = 256;
  context->freqSum = 257;
  uint32_t states = heap.AllocUnits(128);
  context->states = states;
  PpmState* s = States(states);
  for (uint32_t i = 0; i < 256; i++) {
    s[i].symbol = static_cast<uint8_t>(i);
    s[i].freq = 1;
    s[i].successor = 0;
  }
  currentContext = topContext = root;
  matchedState = s;
  successRun = successRunStart;
  lastWasHit = 0;

  for (uint32_t i = 0; i < 128; i++) {
    for (uint32_t k = 0; k < 8; k++) {
      // Column k gets the same value in all eight groups of eight; a higher row i gives a smaller
      // subtracted share.
      uint16_t value = static_cast<uint16_t>(kBinScale - kSingleProbInit[k] / (i + 2));
      for (uint32_t j = 0; j < 64; j += 8) singleProb[i][k + j] = value;
    }
  }
  for (uint32_t i = 0; i < 25; i++) {
    for (uint32_t k = 0; k < 16; k++) {
      // Row 0 starts at sum 80 and row 24 at 1040.
      escapeStats[i][k].sum = static_cast<uint16_t>((5 * i + 10) << 3);
      escapeStats[i][k].shift = 3;
      escapeStats[i][k].count = 4;
    }
  }
}

// Moves matchedState to the front and adds 4 to it, then halves every frequency while
// insertion-sorting the states descending. It drops the zero-frequency tail into the escape count
// and shrinks the state array to fit.
void PpmModel::RescaleContext(PpmContext* context) {
  uint32_t n = context->stateCount;
  PpmState* stats = States(context->states);
  PpmState* s = matchedState;
  {
    PpmState t = *s;
    for (; s != stats; s--) s[0] = s[-1];
    *s = t;
  }
  s->freq += 4;
  context->freqSum += 4;
  uint32_t escape = context->freqSum - s->freq;
  uint32_t adder = orderDrop != 0 ? 1 : 0;
  // The halving rounds up while orderDrop is nonzero, and down once the model has reached its top
  // order.
  s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
  uint32_t sum = s->freq;
  for (uint32_t i = n - 1; i > 0; i--) {
    s++;
    escape -= s->freq;
    s->freq = static_cast<uint8_t>((s->freq + adder) >> 1);
    sum += s->freq;
    if (s[0].freq > s[-1].freq) {
      PpmState t = *s;
      PpmState* to = s;
      do {
        to[0] = to[-1];
      } while (--to != stats && t.freq > to[-1].freq);
      *to = t;
    }
  }
  // States are sorted descending, so the zero frequencies all sit at the end.
  if (s->freq == 0) {
    uint32_t zeros = 0;
    do {
      zeros++;
      s--;
    } while (s->freq == 0);
    escape += zeros;
    context->stateCount = static_cast<uint16_t>(n - zeros);
    // A single survivor becomes the sole state. For example, freq 10 with escape 5 gives freq 5
    // and escape 2, then freq 3 and escape 1.
    if (context->stateCount == 1) {
      PpmState t = *stats;
      do {
        t.freq = static_cast<uint8_t>(t.freq - (t.freq >> 1));
        escape >>= 1;
      } while (escape > 1);
      heap.ReleaseUnits(context->states, (n + 1) >> 1);
      *context->Sole() = t;
      matchedState = context->Sole();
      return;
    }
  }
  // Only half the escape count is kept: sum 20 and escape 7 give 20 + 7 - 3 = 24.
  context->freqSum = static_cast<uint16_t>(sum + escape - (escape >> 1));
  uint32_t oldUnits = (n + 1) >> 1;
  uint32_t newUnits = (context->stateCount + 1u) >> 1;
  // Moves the states only when the unit count changes: 5 states take 3 units and 3 take 2.
  if (oldUnits != newUnits) context->states = heap.ShrinkStates(context->states, oldUnits, newUnits);
  matchedState = States(context->states);
}

// Walks the suffix chain, collecting states whose successor still equals up, until a state leads
// to a real context or the root is reached. It then builds one single-state context per collected
// state, deepest last. It returns 0 on a bad link or a full heap.
uint32_t PpmModel::BuildSuccessors(bool skip, PpmState* p1) {
  uint32_t c = currentContext;
  uint32_t up = matchedState->successor;
  uint8_t symbol = matchedState->symbol;
  PpmState* list[kMaxOrder + 1];
  uint32_t listed = 0;
  if (!skip) list[listed++] = matchedState;
  PpmContext* context = Context(c);
  if (context->suffix != 0) {
    PpmState* p = p1;
    for (;;) {
      c = context->suffix;
      if (!IsUnit(c)) return 0;
      context = Context(c);
      if (p == nullptr) {
        if (context->stateCount != 1) {
          if (!IsStateArray(context->states, context->stateCount)) return 0;
          p = FindState(States(context->states), context->stateCount, symbol);
          if (p == nullptr) return 0;
        } else {
          p = context->Sole();
        }
      }
      if (p->successor != up) {
        c = p->successor;
        break;
      }
      // More states than kMaxOrder + 1 cannot come from a valid chain.
      if (listed == kMaxOrder + 1) return 0;
      list[listed++] = p;
      p = nullptr;
      if (context->suffix == 0) break;
    }
  }
  if (listed == 0) return c;
  if (up > heap.heapLimit || c > heap.heapLimit) return 0;

  PpmState u;
  // The new state predicts the text byte at up, and its successor is the next text position.
  u.symbol = heap.base[up];
  u.successor = up + 1;
  context = Context(c);
  if (context->stateCount != 1) {
    if (c <= heap.textEnd || !IsStateArray(context->states, context->stateCount)) return 0;
    PpmState* q = FindState(States(context->states), context->stateCount, u.symbol);
    if (q == nullptr) return 0;
    uint32_t cf = q->freq - 1u;
    uint32_t s0 = context->freqSum - context->stateCount - cf;
    uint32_t extra;
    if (2 * cf <= s0) {
      extra = 5 * cf > s0 ? 1 : 0;
    } else {
      // Estimates the frequency from q's share. For cf 10 and s0 4, extra is 31 / 8 = 3, so freq
      // is 4; for cf 1 and s0 4, 5 > 4 gives freq 2.
      extra = (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
    u.freq = static_cast<uint8_t>(1 + extra);
  } else {
    u.freq = context->Sole()->freq;
  }
  // Each new context's suffix is the one built before it, and the collected state is pointed at
  // it.
  do {
    uint32_t child = heap.AllocContextUnit();
    if (child == 0) return 0;
    PpmContext* x = Context(child);
    x->stateCount = 1;
    *x->Sole() = u;
    x->suffix = c;
    list[--listed]->successor = child;
    c = child;
  } while (listed != 0);
  return c;
}

void PpmModel::LearnAfterSymbol() {
  LearnSymbol();
  // A stamp that wrapped to 0 would match stale marks, so the mask is cleared.
  if (maskStamp == 0) {
    maskStamp = 1;
    memset(symbolMask, 0, sizeof(symbolMask));
  }
}

void PpmModel::LearnSymbol() {
  PpmState fs = *matchedState;
  PpmState* p = nullptr;
  PpmContext* current = Context(currentContext);
  // Only symbols below a quarter of kMaxFreq strengthen the suffix context: by 2 in a list, with
  // the state swapped ahead of an equal or lower one, or by 1 up to 32 for a sole state.
  if (fs.freq < kMaxFreq / 4 && current->suffix != 0) {
    PpmContext* c = Context(current->suffix);
    if (c->stateCount != 1) {
      PpmState* first = States(c->states);
      p = FindState(first, c->stateCount, fs.symbol);
      if (p != nullptr) {
        if (p != first && p[0].freq >= p[-1].freq) {
          PpmState t = p[0];
          p[0] = p[-1];
          p[-1] = t;
          p--;
        }
        if (p->freq < kMaxFreq - 9) {
          p->freq += 2;
          c->freqSum += 2;
        }
      }
    } else {
      p = c->Sole();
      if (p->freq < 32) p->freq++;
    }
  }

  // At full order no text is stored; matchedState is linked to contexts built from the suffix
  // chain.
  if (orderDrop == 0) {
    uint32_t next = BuildSuccessors(true, p);
    if (next == 0) {
      Restart();
      return;
    }
    currentContext = topContext = next;
    matchedState->successor = next;
    return;
  }

  // The symbol is appended to the text area, and successor points just past it. Text reaching
  // textLimit restarts the model.
  heap.base[heap.textEnd++] = fs.symbol;
  uint32_t successor = heap.textEnd;
  if (heap.textEnd >= heap.textLimit) {
    Restart();
    return;
  }
  uint32_t fsSuccessor = fs.successor;
  if (fsSuccessor != 0) {
    // A successor at or below textEnd still points into the text, so it is made into real contexts
    // first.
    if (fsSuccessor <= heap.textEnd) {
      fsSuccessor = BuildSuccessors(false, p);
      if (fsSuccessor == 0) {
        Restart();
        return;
      }
    }
    if (--orderDrop == 0) {
      successor = fsSuccessor;
      if (topContext != currentContext) heap.textEnd--;
    }
  } else {
    matchedState->successor = successor;
    fsSuccessor = currentContext;
  }

  uint32_t ns = current->stateCount;
  uint32_t s0 = current->freqSum - ns - (fs.freq - 1u);
  uint32_t c = topContext;
  // Adds fs.symbol to every context from topContext down to currentContext; the guard stops a
  // chain longer than kMaxOrder + 1 or a link outside the heap.
  for (int guard = 0; c != currentContext; guard++) {
    if (guard > kMaxOrder + 1 || !IsUnit(c)) {
      Restart();
      return;
    }
    PpmContext* context = Context(c);
    uint32_t m = context->stateCount;
    if (m != 1) {
      if (m >= 256) {
        Restart();
        return;
      }
      // An even count fills its units exactly, so the array grows by one unit before the new state
      // goes in.
      if ((m & 1) == 0) {
        uint32_t grown = heap.GrowStates(context->states, m >> 1);
        if (grown == 0) {
          Restart();
          return;
        }
        context->states = grown;
      }
      context->freqSum = static_cast<uint16_t>(context->freqSum + (2 * m < ns ? 1 : 0) +
                                               (4 * m <= ns && context->freqSum <= 8 * m ? 2 : 0));
    } else {
      // A sole state moves into a one-unit array. Its frequency is doubled, or set to kMaxFreq - 4
      // when it is already a quarter of kMaxFreq or more.
      uint32_t array = heap.AllocUnits(1);
      if (array == 0) {
        Restart();
        return;
      }
      PpmState* s = States(array);
      *s = *context->Sole();
      context->states = array;
      s->freq = static_cast<uint8_t>(s->freq < kMaxFreq / 4 - 1 ? s->freq * 2 : kMaxFreq - 4);
      context->freqSum = static_cast<uint16_t>(s->freq + escapeInit + (ns > 3 ? 1 : 0));
    }
    // Weighs fs.freq against the context's totals. For fs.freq 3, freqSum 10 and s0 20, cf is 96
    // and sf is 30; 96 < 180 gives cf 2, and freqSum grows by 3.
    uint32_t cf = 2u * fs.freq * (context->freqSum + 6u);
    uint32_t sf = s0 + context->freqSum;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      context->freqSum = static_cast<uint16_t>(context->freqSum + 3);
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      context->freqSum = static_cast<uint16_t>(context->freqSum + cf);
    }
    PpmState* added = States(context->states) + m;
    added->successor = successor;
    added->symbol = fs.symbol;
    added->freq = static_cast<uint8_t>(cf);
    context->stateCount = static_cast<uint16_t>(m + 1);
    c = context->suffix;
  }
  topContext = currentContext = fsSuccessor;
}
