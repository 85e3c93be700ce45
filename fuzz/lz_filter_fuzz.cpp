// LZ streams full of filter records. Random bytes seldom form code tables
// that reach symbol 257, so the input is a little program that writes a
// well-formed stream (flat code tables) of literals, matches and records,
// and the records' fields come from the input: filter numbers in and out of
// range, resets, start offsets up to beyond the window, block lengths up to
// huge, register masks, user global data, the standard programs' bytecode
// or arbitrary bytecode with a good check byte, and raw record bodies.
//
//   byte 0    control: files 1..3, solid, the file size class
//   then      operations until the input ends (the low 3 bits of a byte):
//     0..2    literals: count = byte >> 3, plus 1, taken from the input
//     3       a match: length byte, 2 distance bytes
//     4, 5    a record with fields from the input (see Record below)
//     6       a raw record: flags byte, body length byte, body bytes
//     7       the end of the file (the next file starts with new tables)
// fuzz-flags: -max_len=8192
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/decode/lz_stream_writer.h"
#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "vekpack/filter_assembler.h"
#include "vekpack/standard_programs.h"

namespace {

class Input {
 public:
  Input(const uint8_t* d, size_t n) : data_(d), size_(n) {}
  bool Empty() const { return pos_ >= size_; }
  uint32_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Bytes(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | Byte();
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Mirrors the decoder's filter numbering well enough to know when a record
// defines a new filter (rejected records make it drift, which is fine).
struct Numbering {
  uint32_t defined = 0;
  uint32_t last = 0;
};

void WriteRecord(LzStreamWriter& w, uint32_t flags, const std::vector<uint8_t>& body) {
  const size_t n = body.size();
  w.Main(257);
  if (n >= 1 && n <= 6) {
    w.out.Bits((flags & ~7u) | uint32_t(n - 1), 8);
  } else if (n >= 7 && n <= 262) {
    w.out.Bits((flags & ~7u) | 6, 8);
    w.out.Bits(uint32_t(n - 7), 8);
  } else {
    w.out.Bits((flags & ~7u) | 7, 8);
    w.out.Bits(uint32_t(n), 16);
  }
  for (uint8_t b : body) w.out.Bits(b, 8);
}

void Record(LzStreamWriter& w, Input& in, Numbering& numbering) {
  const uint32_t flags = in.Byte() & 0xf8;
  filter_asm::BitSink body;
  uint32_t number = numbering.last;
  if (flags & 0x80) {
    uint32_t field = in.Byte() % 10;  // 0 resets; now and then out of range
    body.Number(field);
    if (field == 0) {
      numbering.defined = 0;
      number = 0;
    } else {
      number = field - 1;
    }
  }
  const bool isNew = number == numbering.defined;
  // Start and length: mostly small, now and then near or past the window.
  const uint32_t sizeClass = in.Byte();
  const uint32_t start = sizeClass & 0x80 ? in.Bytes(3) << (sizeClass & 3) : in.Byte();
  body.Number(start);
  if (flags & 0x20) body.Number(sizeClass & 0x40 ? in.Bytes(3) << (sizeClass >> 2 & 3) : in.Bytes(2) % 4096);
  if (flags & 0x10) {
    uint32_t mask = in.Byte() & 0x7f;
    body.Bits(mask, 7);
    for (int i = 0; i < 7; i++) {
      if (mask & (1u << i)) body.Number(in.Byte() & 1 ? in.Bytes(4) : in.Byte() % 16);
    }
  }
  if (isNew) {
    const uint32_t which = in.Byte() % 9;
    std::vector<uint8_t> code;
    if (which >= 1 && which <= 7) {
      code = StandardFilterCode(int(which));
    } else {
      code.resize(1 + in.Byte() % 64);
      for (uint8_t& b : code) b = uint8_t(in.Byte());
      if (which == 0) {
        uint8_t check = 0;
        for (size_t i = 1; i < code.size(); i++) check ^= code[i];
        code[0] = check;
      }
    }
    body.Number(uint32_t(code.size()));
    for (uint8_t b : code) body.Bits(b, 8);
    numbering.defined++;
  }
  if (flags & 0x08) {
    uint32_t n = in.Byte() % 48;
    body.Number(n);
    for (uint32_t i = 0; i < n; i++) body.Bits(in.Byte(), 8);
  }
  numbering.last = number;
  WriteRecord(w, flags, body.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static std::vector<uint8_t> output(2 * LzDecoder::kWindowSize);
  static DataPipe pipe;
  static LzDecoder decoder(&pipe);
  decoder.SetFilterStepBudget(2000);
  const uint32_t control = data[0];
  const int files = 1 + control % 3;
  const bool solid = (control & 4) != 0;
  const uint64_t destSizes[4] = {100, 4096, 70000, 1 << 20};
  const uint64_t destSize = destSizes[(control >> 3) & 3];
  Input in(data + 1, size - 1);
  // Every file starts with the same flat tables: written once, copied.
  static const LzStreamWriter withTables = [] {
    LzStreamWriter w;
    w.Tables(LzStreamWriter::FlatLengths());
    return w;
  }();
  Numbering numbering;

  for (int f = 0; f < files; f++) {
    if (!solid) numbering = Numbering();
    LzStreamWriter w = withTables;
    while (!in.Empty()) {
      const uint32_t op = in.Byte();
      const uint32_t kind = op & 7;
      if (kind <= 2) {
        for (uint32_t i = 0; i <= op >> 3; i++) w.Literal(uint8_t(in.Byte()));
      } else if (kind == 3) {
        uint32_t length = 3 + in.Byte();
        uint32_t distance = 1 + in.Bytes(2);
        if (distance >= 0x2000) length++;
        w.LongMatch(length, distance);
      } else if (kind <= 5) {
        Record(w, in, numbering);
      } else if (kind == 6) {
        uint32_t flags = in.Byte();
        std::vector<uint8_t> body(1 + in.Byte());
        for (uint8_t& b : body) b = uint8_t(in.Byte());
        WriteRecord(w, flags, body);
      } else if (f + 1 < files) {
        break;
      }
    }
    w.EndOfFile(true);
    std::vector<uint8_t> packed = w.Finish();
    pipe.Reset();
    pipe.showProgress = false;
    pipe.SetMemoryInput(packed.data(), packed.size());
    pipe.SetMemoryOutput(output.data(), output.size());
    decoder.SetDestSize(destSize);
    decoder.Decode(29, f > 0 && solid);
  }
  return 0;
}
