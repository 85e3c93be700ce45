// Filter records: read from the LZ bit stream or from PPM-decoded bytes,
// they define filters and schedule blocks of the window for filtering.
#include "decode/filter_records.h"

#include "decode/lz_decoder.h"

using namespace filter_flags;

namespace {
// A block longer than this could never be complete in the window (the
// decoder keeps room for the longest match) and would stall all output
// behind it; such a record is corrupt.
constexpr uint32_t kMaxBlockLength = LzDecoder::kWindowSize - 4096;
// Limit on a record's code length and on its global data size; both must stay below it.
constexpr uint32_t kMaxFieldLength = 0x10000;
}  // namespace

bool LzDecoder::ReadFilterFromLz() {
  uint32_t flags = input.ReadBits(8);
  // The low three bits code the body length: 0 to 5 give 1 to 6 bytes, 6 gives 7 plus the next
  // byte (a byte of 10 gives 17), and 7 gives a 16-bit length.
  uint32_t length = (flags & 7) + 1;
  if (length == 7) {
    length = input.ReadBits(8) + 7;
  } else if (length == 8) {
    length = input.ReadBits(16);
  }
  filterBody.Resize(static_cast<int32_t>(length));
  for (uint32_t i = 0; i < length; i++) {
    // When the read position reaches the buffer's last byte, the buffer is refilled; a failed
    // refill rejects the record unless this is its final byte.
    if (input.bytePos >= input.dataEnd - 1 && !input.Refill() && i + 1 < length) return false;
    filterBody[static_cast<int32_t>(i)] = static_cast<uint8_t>(input.ReadBits(8));
  }
  return AddFilter(flags, filterBody.items, length);
}

// Same length coding as the LZ form, with the 16-bit length read high byte first; a negative value
// from `next` ends the record as rejected.
bool LzDecoder::ReadFilterFromPpm(FilterByteSource next, void* context) {
  int flags = next(context);
  if (flags < 0) return false;
  uint32_t length = (static_cast<uint32_t>(flags) & 7) + 1;
  if (length == 7) {
    int b = next(context);
    if (b < 0) return false;
    length = static_cast<uint32_t>(b) + 7;
  } else if (length == 8) {
    int high = next(context);
    if (high < 0) return false;
    int low = next(context);
    if (low < 0) return false;
    length = static_cast<uint32_t>(high) << 8 | static_cast<uint32_t>(low);
  }
  filterBody.Resize(static_cast<int32_t>(length));
  for (uint32_t i = 0; i < length; i++) {
    int b = next(context);
    if (b < 0) return false;
    filterBody[static_cast<int32_t>(i)] = static_cast<uint8_t>(b);
  }
  return AddFilter(static_cast<uint32_t>(flags), filterBody.items, length);
}

// The record is read completely before anything is kept, so a rejected one
// leaves neither a half-made pending block nor a filter without code.
bool LzDecoder::AddFilter(uint32_t flags, const uint8_t* body, uint32_t length) {
  machine.EnsureMemory();
  BitReader& r = recordReader;
  // BitReader::Load takes a signed length, so the body length is clamped to the int32 maximum.
  r.Load(body, static_cast<int32_t>(length < 0x7fffffff ? length : 0x7fffffff));

  uint32_t number = lastFilterNum;
  if (flags & kNumber) {
    // A coded 0 drops every filter and pending block and defines filter 0 anew; any other value n
    // names filter n - 1, so 3 selects filter 2.
    number = vm::ReadNumber(r);
    if (number == 0) {
      ResetFilters();
    } else {
      number--;
    }
  }
  const uint32_t defined = static_cast<uint32_t>(filters.count);
  // Only existing filters or the next free number are valid; the next free number defines a new
  // filter.
  if (number > defined) return false;
  const bool isNew = number == defined;
  // A reused filter's count is its definition's count plus one, so the third record of one filter
  // runs with count 2.
  const uint32_t execCount = isNew ? 0 : filters[static_cast<int32_t>(number)]->execCount + 1;

  uint32_t start = vm::ReadNumber(r);
  // The start is an offset from the current unpack position, made absolute in the window below.
  if (flags & kStartPlus258) start += 258;
  uint32_t blockLength = 0;
  if (flags & kLength) {
    blockLength = vm::ReadNumber(r);
  } else if (!isNew) {
    // A new filter with no length field gets length 0; a reused one takes the length of its
    // previous record.
    blockLength = lastFilterLengths[static_cast<int32_t>(number)];
  }
  if (blockLength > kMaxBlockLength) return false;

  // Default registers: r3 holds the global area's address, r4 the block length and r5 the exec
  // count; the mask below overrides any of the seven.
  uint32_t regs[7] = {0, 0, 0, vm::kGlobalAddress, blockLength, execCount, 0};
  if (flags & kRegisters) {
    uint32_t mask = r.ReadBits(7);
    for (uint32_t i = 0; i < 7; i++) {
      if (mask & (1u << i)) regs[i] = vm::ReadNumber(r);
    }
  }

  Filter* definition = nullptr;
  if (isNew) {
    uint32_t codeLength = vm::ReadNumber(r);
    // The code length must be 1 to 0xFFFF.
    if (codeLength == 0 || codeLength >= kMaxFieldLength) return false;
    GrowArray<uint8_t> code;
    code.Resize(static_cast<int32_t>(codeLength));
    for (uint32_t i = 0; i < codeLength; i++) code[static_cast<int32_t>(i)] = static_cast<uint8_t>(r.ReadBits(8));
    definition = new Filter;
    machine.Prepare(code.items, codeLength, &definition->program);
  } else {
    definition = filters[static_cast<int32_t>(number)];
  }

  Filter* block = new Filter;
  block->blockStart = (unpackPos + start) & kWindowMask;
  block->blockLength = blockLength;
  block->execCount = execCount;
  uint32_t unpack = unpackPos & kWindowMask;
  // Set when the start lies at or past the free room between unpack and flushed positions: with
  // unpack 100 and flushed 50 the room is kWindowSize - 50.
  block->nextWindow = flushedPos != unpack && start >= ((flushedPos - unpack) & kWindowMask);
  FilterProgram& program = block->program;
  memcpy(program.initRegs, regs, sizeof(regs));
  // The block borrows the definition's instructions, so definitions must outlive their pending
  // blocks; ResetFilters deletes both lists together.
  program.sharedInstructions = definition->program.instructions.items;
  program.instructionCount = definition->program.instructionCount;
  int32_t statics = definition->program.staticData.count;
  // Static data is copied only when it is shorter than the global area.
  if (statics > 0 && statics < int32_t(vm::kGlobalSize)) {
    program.staticData.Resize(statics);
    memcpy(program.staticData.items, definition->program.staticData.items, static_cast<size_t>(statics));
  }

  GrowArray<uint8_t>& global = program.globalData;
  global.Resize(vm::kGlobalFixedSize);
  memset(global.items, 0, vm::kGlobalFixedSize);
  // The global area starts with the seven registers, then the output size and exec count at their
  // fixed offsets.
  for (uint32_t i = 0; i < 7; i++) vm::Store32(global.items + 4 * i, regs[i]);
  vm::Store32(global.items + vm::kGlobalOutputSize, blockLength);
  vm::Store32(global.items + vm::kGlobalExecCount, execCount);
  bool rejected = false;
  if (flags & kGlobalData) {
    uint32_t size = vm::ReadNumber(r);
    if (size >= kMaxFieldLength) {
      rejected = true;
    } else {
      global.Resize(static_cast<int32_t>(vm::kGlobalFixedSize + size));
      for (uint32_t i = 0; i < size; i++) global[int32_t(vm::kGlobalFixedSize + i)] = static_cast<uint8_t>(r.ReadBits(8));
    }
  }
  // Only the global data size can reject a record once the block exists; a new definition is freed
  // with it.
  if (rejected) {
    delete block;
    if (isNew) delete definition;
    return false;
  }

  // Accepted: keep the definition, its default length and the block.
  lastFilterNum = number;
  if (isNew) {
    filters.Push(definition);
    lastFilterLengths.Push(0);
  } else {
    definition->execCount = execCount;
  }
  lastFilterLengths[static_cast<int32_t>(number)] = blockLength;
  // Blocks already written leave empty slots; close them up, keeping the
  // order, and put the new block after the last one.
  if (pendingGaps) {
    int32_t kept = 0;
    for (int32_t i = 0; i < pendingFilters.count; i++) {
      if (pendingFilters[i] != nullptr) pendingFilters[kept++] = pendingFilters[i];
    }
    pendingFilters.Resize(kept);
    pendingGaps = false;
  }
  pendingFilters.Push(block);
  return true;
}

// Clears filter numbering too, so the next record without a number field uses filter 0.
void LzDecoder::ResetFilters() {
  for (Filter* f : filters) delete f;
  for (Filter* f : pendingFilters) delete f;
  filters.Reset();
  pendingFilters.Reset();
  lastFilterLengths.Reset();
  lastFilterNum = 0;
  pendingGaps = false;
}
