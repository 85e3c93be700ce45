/*
 * Encodes one byte with the PPM model so that PpmModel::DecodeByte, run on an identical model,
 * reads it back. It first codes in the current context, either over its list of states or, for a
 * context with one state, as a single 14-bit binary decision. On a miss it codes an escape and
 * stamps that context's symbols in symbolMask with maskStamp. It then walks down the suffix chain,
 * coding each time among only the unmasked symbols plus an escape estimate, until the byte is
 * found.
 */
#pragma once
// The encoding step of the PPM model: the exact mirror of
// PpmModel::DecodeByte, on the same model state and update rules, over any
// range encoder with Encode(lowCount, size, total) and
// EncodeBinary(size0, bit).
#include "decode/ppm_model.h"

template <class Coder>
void PpmEncodeByte(PpmModel& m, Coder& coder, uint8_t symbol) {
  PpmContext* context = m.Context(m.currentContext);
  if (context->stateCount != 1) {
    PpmState* s = m.States(context->states);
    uint32_t total = context->freqSum;
    if (s->symbol == symbol) {
      coder.Encode(0, s->freq, total);
      m.FirstStateHit(context, s);
      m.UpdateAfterSymbol();
      return;
    }
    m.lastWasHit = 0;
    // low sums the frequencies of the states before the one tried; with frequencies 5, 3, 2 and
    // the byte in the third state, it codes as Encode(8, 2, total).
    uint32_t low = s->freq;
    for (uint32_t i = context->stateCount - 1u; i > 0; i--) {
      s++;
      if (s->symbol == symbol) {
        coder.Encode(low, s->freq, total);
        m.LaterStateHit(context, s);
        m.UpdateAfterSymbol();
        return;
      }
      low += s->freq;
    }
    // This reads matchedState before it is cleared below.
    m.prevHighBits = PpmModel::kHighByteFlag[m.matchedState->symbol];
    // The escape gets whatever share of freqSum lies beyond all state frequencies.
    coder.Encode(low, total - low, total);
    s = m.States(context->states);
    for (uint32_t i = context->stateCount; i > 0; i--, s++) m.symbolMask[s->symbol] = m.maskStamp;
    m.maskedCount = context->stateCount;
    m.matchedState = nullptr;
  } else {
    PpmState* sole = context->Sole();
    // The probability is on a 14-bit scale, because EncodeBinary shifts the range right by 14; bit
    // 0 means the sole symbol.
    uint16_t& prob = m.SingleProb(context, sole);
    if (sole->symbol == symbol) {
      coder.EncodeBinary(prob, 0);
      m.BinaryHit(context, prob);
      m.UpdateAfterSymbol();
      return;
    }
    coder.EncodeBinary(prob, 1);
    m.BinaryEscape(context, prob);
  }
  for (;;) {
    // The order-0 context holds every byte, so the walk ends there at the
    // latest.
    do {
      // A suffix with exactly maskedCount states is skipped without coding anything.
      m.orderDrop++;
      context = m.Context(context->suffix);
    } while (context->stateCount == m.maskedCount);
    m.currentContext = m.Ref(context);
    uint32_t n = context->stateCount;
    uint32_t escape;
    PpmEscapeStat* e = m.EscapeEstimate(context, escape);
    PpmState* candidates[256];
    uint32_t found = 0;
    uint32_t sum = 0;
    uint32_t low = 0;
    PpmState* hit = nullptr;
    // The scan stops once every unmasked state has been seen, so masked states at the tail are
    // never visited.
    uint32_t wanted = n - m.maskedCount;
    PpmState* s = m.States(context->states);
    for (uint32_t i = n; i > 0 && found < wanted; i--, s++) {
      if (m.symbolMask[s->symbol] != m.maskStamp) {
        if (s->symbol == symbol) {
          hit = s;
          low = sum;
        }
        candidates[found++] = s;
        sum += s->freq;
      }
    }
    // The escape interval lies after all candidates, at [sum, sum + escape).
    uint32_t total = escape + sum;
    if (hit != nullptr) {
      coder.Encode(low, hit->freq, total);
      m.EscapedHit(context, hit, e);
      m.UpdateAfterSymbol();
      return;
    }
    coder.Encode(sum, escape, total);
    // After this escape all n states of the context are masked, which is why maskedCount becomes
    // n.
    for (uint32_t i = 0; i < found; i++) m.symbolMask[candidates[i]->symbol] = m.maskStamp;
    // The sum is kept in 16 bits and wraps past 65535.
    e->sum = static_cast<uint16_t>(e->sum + total);
    m.maskedCount = n;
  }
}
