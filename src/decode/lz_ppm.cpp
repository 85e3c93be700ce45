// PPM blocks inside the LZ decoder: their header, and the decode loop with
// its escape commands. The model and its heap survive between blocks and
// between solid files; only a header with the reset bit rebuilds them.
#include "decode/lz_decoder.h"

#include "report/errors.h"

bool LzDecoder::ReadPpmHeader() {
  uint32_t flags = input.ReadByte();
  bool reset = (flags & 0x20) != 0;
  uint32_t memory = 0;
  if (reset) {
    memory = input.ReadByte();
  } else if (!ppm.HasHeap()) {
    return false;
  }
  if (flags & 0x40) ppmEscape = input.ReadByte();
  rangeDecoder.Start(&input);
  if (reset) {
    int order = static_cast<int>(flags & 0x1f) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      ppm.Release();
      return false;
    }
    uint32_t heapSize = (memory + 1) << ppmMemoryShift;
    if (ppmHeapLimit != 0 && heapSize > ppmHeapLimit) heapSize = ppmHeapLimit;
    if (!ppm.Start(heapSize, order)) ReportOutOfMemory();
  }
  return ppm.HasContext();
}

// Bytes after the escape byte (commands and their arguments) and filter
// records come through here; the literals of the block loop decode inline.
int LzDecoder::DecodePpmByte() { return ppm.DecodeByte(rangeDecoder); }

LzDecoder::LoopEnd LzDecoder::DecodePpmBlock() {
  for (;;) {
    unpackPos &= kWindowMask;
    if (input.bytePos > input.refillMark && !input.Refill()) break;
    if (flushedPos != unpackPos && ((flushedPos - unpackPos) & kWindowMask) <= kMaxLzMatch) {
      FlushWindow();
      if (writtenSize > destSize) return LoopEnd::Return;
    }
    // Literals go straight into the window for as long as neither check
    // above can change its answer: up to the window end and no closer to
    // the unflushed bytes than the checks allow; the input is watched per
    // byte.
    uint32_t room = flushedPos == unpackPos ? kWindowSize : (flushedPos - unpackPos) & kWindowMask;
    uint32_t run = room > kMaxLzMatch ? room - kMaxLzMatch : 1;
    if (run > kWindowSize - unpackPos) run = kWindowSize - unpackPos;
    uint8_t* out = window + unpackPos;
    uint8_t* const runEnd = out + run;
    int c;
    for (;;) {
      c = ppm.DecodeByte(rangeDecoder);
      if (c < 0 || c == ppmEscape) break;
      *out++ = static_cast<uint8_t>(c);
      if (out == runEnd || input.bytePos > input.refillMark) break;
    }
    unpackPos = static_cast<uint32_t>(out - window);
    if (c < 0) break;
    if (c != ppmEscape) continue;
    int command = DecodePpmByte();
    if (command == 0) {
      // A new block of either kind.
      if (!ReadCodeTables()) break;
      if (!ppmBlock) return LoopEnd::SwitchBlock;
    } else if (command == 2 || command < 0) {
      break;
    } else if (command == 3) {
      auto next = [](void* self) { return static_cast<LzDecoder*>(self)->DecodePpmByte(); };
      if (!ReadFilterFromPpm(next, this)) break;
    } else if (command == 4) {
      uint32_t distance = 0;
      int length = 0;
      for (int i = 0; i < 4; i++) {
        int b = DecodePpmByte();
        if (b < 0) return LoopEnd::Stop;
        if (i < 3) {
          distance = (distance << 8) | static_cast<uint32_t>(b);
        } else {
          length = b;
        }
      }
      CopyMatch(static_cast<uint32_t>(length) + 32, distance + 2);
    } else if (command == 5) {
      int length = DecodePpmByte();
      if (length < 0) break;
      CopyMatch(static_cast<uint32_t>(length) + 4, 1);
    } else {
      window[unpackPos++] = static_cast<uint8_t>(ppmEscape);
    }
  }
  return LoopEnd::Stop;
}
