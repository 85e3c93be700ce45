// The window's way out: decoded bytes go to the sink, cut at the file's
// size, except the blocks that filter records scheduled, which go through
// the filter machine (one filter after another for chained records) first.
#include "decode/filter_records.h"
#include "decode/lz_decoder.h"

void LzDecoder::FlushWindow() {
  unpackPos &= kWindowMask;
  uint32_t border = flushedPos;
  uint32_t room = (unpackPos - border) & kWindowMask;
  Filter** pending = pendingFilters.items;
  const int32_t count = pendingFilters.count;
  for (int32_t i = 0; i < count; i++) {
    Filter* block = pending[i];
    if (block == nullptr) continue;
    if (block->nextWindow) {
      block->nextWindow = false;
      continue;
    }
    const uint32_t start = block->blockStart;
    const uint32_t length = block->blockLength;
    if (((start - border) & kWindowMask) >= room) continue;
    if (border != start) {
      WriteArea(border, start);
      border = start;
      room = (unpackPos - border) & kWindowMask;
    }
    if (length > room) {
      // Not decoded completely yet: hold back everything from its start.
      for (int32_t j = i; j < count; j++) {
        if (pending[j] != nullptr) pending[j]->nextWindow = false;
      }
      flushedPos = border;
      return;
    }
    const uint32_t end = (start + length) & kWindowMask;
    if (start < end || end == 0) {
      machine.SetMemory(0, window + start, length);
    } else {
      uint32_t first = kWindowSize - start;
      machine.SetMemory(0, window + start, first);
      machine.SetMemory(first, window, end);
    }
    RunFilter(block);
    uint8_t* filtered = block->program.outputData;
    uint32_t outputSize = block->program.outputSize;
    delete block;
    pending[i] = nullptr;
    pendingGaps = true;
    // Further records for the same block take this output as their input.
    while (i + 1 < count) {
      Filter* chained = pending[i + 1];
      if (chained == nullptr || chained->blockStart != start || chained->blockLength != outputSize ||
          chained->nextWindow) {
        break;
      }
      machine.SetMemory(0, filtered, outputSize);
      RunFilter(chained);
      filtered = chained->program.outputData;
      outputSize = chained->program.outputSize;
      delete chained;
      pending[++i] = nullptr;
    }
    // Filtered output is written whole, even past the file's size.
    if (outputSize != 0) output->WriteUnpacked(filtered, outputSize);
    writtenSize += outputSize;
    border = end;
    room = (unpackPos - border) & kWindowMask;
  }
  WriteArea(border, unpackPos);
  flushedPos = unpackPos;
}

void LzDecoder::RunFilter(Filter* filter) {
  FilterProgram& program = filter->program;
  program.initRegs[6] = static_cast<uint32_t>(writtenSize);
  vm::Store32(program.globalData.items + vm::kGlobalWrittenLow, static_cast<uint32_t>(writtenSize));
  vm::Store32(program.globalData.items + vm::kGlobalWrittenHigh, static_cast<uint32_t>(writtenSize >> 32));
  machine.Execute(&program);
}

void LzDecoder::WriteArea(uint32_t start, uint32_t end) {
  if (start <= end) {
    WriteData(window + start, end - start);
  } else {
    WriteData(window + start, kWindowSize - start);
    WriteData(window, end);
  }
}

void LzDecoder::WriteData(const uint8_t* data, uint32_t count) {
  // Plain output never goes beyond the file's size; the count still grows
  // so that the decode loop sees the overrun at its next flush.
  if (writtenSize >= destSize) return;
  uint64_t left = destSize - writtenSize;
  uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
  if (n != 0) output->WriteUnpacked(data, n);
  writtenSize += count;
}
