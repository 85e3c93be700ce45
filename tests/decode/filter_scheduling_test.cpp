// Filter records in LZ streams: definition, reuse and reset of filters,
// block placement in the window, chains, held-back output and rejected
// records, with small custom programs run by the interpreter.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "decode/lz_decoder.h"
#include "extract/data_pipe.h"
#include "decode_harness.h"
#include "lz_stream_writer.h"
#include "filter_assembler.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace filter_asm;

struct Harness : DecodeHarness {
  Harness() : DecodeHarness(0x50000) {}
};

// Adds R0 to every byte of the block, in place.
Bytes AddR0Program() {
  Assembler a;
  int loop = a.NewLabel();
  a.Op(xor_, R(1), R(1));
  a.Bind(loop);
  a.Op(cmp, R(1), R(4));
  a.Op(jae, Exit());
  a.OpB(add, Mem(1), R(0));
  a.Op(inc, R(1));
  a.Op(jmp, a.L(loop));
  return a.Assemble();
}

// Writes the block reversed after itself and reports it there.
Bytes ReverseProgram() {
  Assembler a;
  int loop = a.NewLabel();
  a.Op(mov, Mem(3, 0x20), R(4));
  a.Op(mov, R(1), R(4));
  a.Op(mov, R(2), R(4));
  a.Bind(loop);
  a.Op(test, R(1), R(1));
  a.Op(jz, Exit());
  a.Op(dec, R(1));
  a.OpB(mov, Mem(2), Mem(1));
  a.Op(inc, R(2));
  a.Op(jmp, a.L(loop));
  return a.Assemble();
}

// XORs every byte with the first byte of the user global data plus the
// number of earlier runs (R5), through a subroutine.
Bytes XorKeyProgram() {
  Assembler a;
  int loop = a.NewLabel(), body = a.NewLabel();
  a.Op(movzx, R(2), Mem(3, 0x40));
  a.Op(add, R(2), R(5));
  a.Op(xor_, R(1), R(1));
  a.Bind(loop);
  a.Op(cmp, R(1), R(4));
  a.Op(jae, Exit());
  a.Op(call, a.L(body));
  a.Op(jmp, a.L(loop));
  a.Bind(body);
  a.OpB(xor_, Mem(1), R(2));
  a.Op(inc, R(1));
  a.Op(ret);
  return a.Assemble();
}

struct Record {
  std::optional<uint32_t> numberField;  // 0 resets, n selects filter n - 1
  uint32_t start = 0;
  bool plus258 = false;
  std::optional<uint32_t> length;
  std::vector<std::pair<int, uint32_t>> regs;
  Bytes code;  // for a record that defines a filter
  std::optional<Bytes> global;
  std::optional<uint32_t> codeLengthField;    // a wrong one
  std::optional<uint32_t> globalLengthField;  // a wrong one
};

void WriteRecord(LzStreamWriter& w, const Record& r) {
  BitSink body;
  uint32_t flags = 0;
  if (r.numberField) {
    flags |= 0x80;
    body.Number(*r.numberField);
  }
  body.Number(r.start);
  if (r.plus258) flags |= 0x40;
  if (r.length) {
    flags |= 0x20;
    body.Number(*r.length);
  }
  if (!r.regs.empty()) {
    flags |= 0x10;
    uint32_t mask = 0;
    for (auto& [reg, value] : r.regs) mask |= 1u << reg;
    body.Bits(mask, 7);
    for (int i = 0; i < 7; i++) {
      for (auto& [reg, value] : r.regs) {
        if (reg == i) body.Number(value);
      }
    }
  }
  if (!r.code.empty() || r.codeLengthField) {
    body.Number(r.codeLengthField ? *r.codeLengthField : uint32_t(r.code.size()));
    for (uint8_t b : r.code) body.Bits(b, 8);
  }
  if (r.global || r.globalLengthField) {
    flags |= 0x08;
    body.Number(r.globalLengthField ? *r.globalLengthField : uint32_t(r.global->size()));
    if (r.global) {
      for (uint8_t b : *r.global) body.Bits(b, 8);
    }
  }
  size_t n = body.bytes.size();
  w.Main(257);
  if (n <= 6) {
    w.out.Bits(flags | uint32_t(n - 1), 8);
  } else if (n <= 262) {
    w.out.Bits(flags | 6, 8);
    w.out.Bits(uint32_t(n - 7), 8);
  } else {
    w.out.Bits(flags | 7, 8);
    w.out.Bits(uint32_t(n), 16);
  }
  for (uint8_t b : body.bytes) w.out.Bits(b, 8);
}

struct Stream {
  Stream() { w.Tables(LzStreamWriter::FlatLengths()); }
  void Text(std::string_view text) { w.Literals(text); }
  void Add(const Record& r) { WriteRecord(w, r); }
  // Ends the file keeping the tables; the returned bytes are its stream,
  // and the writer goes on with the next (solid) file.
  Bytes EndFile() {
    w.EndOfFile(false);
    Bytes bytes = w.Finish();
    w.out = BitWriter();
    return bytes;
  }
  LzStreamWriter w;
};

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(FilterScheduling, DefineReuseAndResetAcrossSolidFiles) {
  Harness h;
  Stream s;
  // The first record without a number defines filter 0. Its block starts
  // two bytes on, three long; R0 = 1 from the register mask.
  s.Text("ab");
  s.Add({.start = 2, .length = 3, .regs = {{0, 1}}, .code = AddR0Program()});
  s.Text("cdefgh");
  EXPECT_EQ(h.Run(s.EndFile(), 8), B("abcdfghh"));
  // Filter 0 by number: no code, the previous length, R0 = 2.
  s.Add({.numberField = 1, .start = 1, .regs = {{0, 2}}});
  s.Text("ijklm");
  EXPECT_EQ(h.Run(s.EndFile(), 5, true), B("ilmnm"));
  // Number field 0: everything is discarded and filter 0 defined anew.
  s.Add({.numberField = 0, .start = 0, .length = 2, .code = ReverseProgram()});
  s.Text("no");
  EXPECT_EQ(h.Run(s.EndFile(), 2, true), B("on"));
  s.Add({.numberField = 1, .start = 0});
  s.Text("pq");
  EXPECT_EQ(h.Run(s.EndFile(), 2, true), B("qp"));
  // Filter 1 with user global data; its second use sees R5 = 1.
  s.Add({.numberField = 2, .start = 0, .length = 2, .code = XorKeyProgram(), .global = Bytes{0x20}});
  s.Text("AB");
  EXPECT_EQ(h.Run(s.EndFile(), 2, true), B("ab"));
  s.Add({.numberField = 2, .start = 0, .global = Bytes{0x20}});
  s.Text("AB");
  EXPECT_EQ(h.Run(s.EndFile(), 2, true), B("`c"));
}

TEST(FilterScheduling, ResetDiscardsPendingBlocks) {
  Harness h;
  Stream s;
  s.Add({.start = 0, .length = 2, .regs = {{0, 1}}, .code = AddR0Program()});
  s.Text("ab");
  s.Add({.numberField = 0, .start = 0, .length = 2, .code = ReverseProgram()});
  s.Text("cd");
  EXPECT_EQ(h.Run(s.EndFile(), 4), B("abdc"));
}

TEST(FilterScheduling, StartOffsetsAndChains) {
  Harness h;
  Stream s;
  // F bit 0x40 adds 258 to the start.
  std::string text(300, '.');
  s.Add({.start = 2, .plus258 = true, .length = 3, .regs = {{0, 1}}, .code = AddR0Program()});
  s.Text(text);
  Bytes expected(text.begin(), text.end());
  for (int i = 260; i < 263; i++) expected[size_t(i)]++;
  EXPECT_EQ(h.Run(s.EndFile(), 300, true), expected);
  // Two records on one block: reverse (output after the block), then add
  // 1 to that output. Only the final output is written.
  s.Add({.numberField = 0, .start = 1, .length = 4, .code = ReverseProgram()});
  s.Add({.numberField = 2, .start = 1, .length = 4, .regs = {{0, 1}}, .code = AddR0Program()});
  s.Text("xabcdy");
  EXPECT_EQ(h.Run(s.EndFile(), 6, true), B("xedcby"));
}

TEST(FilterScheduling, IncompleteBlockHoldsBackOutput) {
  Harness h;
  Stream s;
  s.Text("ab");
  s.Add({.start = 1, .length = 4, .regs = {{0, 1}}, .code = AddR0Program()});
  s.Text("cde");
  // The block c..? is not complete when the file ends: only "abc" goes out.
  EXPECT_EQ(h.Run(s.EndFile(), 5), B("abc"));
  s.Text("fgh");
  EXPECT_EQ(h.Run(s.EndFile(), 5, true), B("efghh"));
}

TEST(FilterScheduling, FilteredOutputIsNotCutAtTheFileSize) {
  Harness h;
  Stream s;
  s.Text("abcdef");
  s.Add({.start = 0, .length = 2, .code = ReverseProgram()});
  s.Text("gh");
  s.Text("ij");
  // Plain output stops at the size, filtered output does not.
  EXPECT_EQ(h.Run(s.EndFile(), 3), B("abchg"));
  Stream t;
  t.Text("ab");
  t.Add({.start = 0, .length = 4, .code = ReverseProgram()});
  t.Text("cdef");
  EXPECT_EQ(h.Run(t.EndFile(), 3), B("abfedc"));
}

TEST(FilterScheduling, RejectedRecordsEndTheFileWithoutRunningHalfMadeBlocks) {
  struct Case {
    const char* what;
    Record record;
  };
  const Case cases[] = {
      {"number beyond the next free one", {.numberField = 3, .start = 0, .length = 1}},
      {"code length 0", {.start = 0, .length = 1, .codeLengthField = 0}},
      {"code length 65536", {.start = 0, .length = 1, .codeLengthField = 65536}},
      {"global data of 65536 bytes",
       {.start = 0, .length = 1, .code = AddR0Program(), .globalLengthField = 65536}},
      {"block longer than the window can hold", {.start = 0, .length = 0x3ff001, .code = AddR0Program()}},
  };
  for (const Case& c : cases) {
    Harness h;
    Stream s;
    s.Text("ab");
    s.Add(c.record);
    s.Text("cd");
    EXPECT_EQ(h.Run(s.EndFile(), 4), B("ab")) << c.what;
  }
}

// A block that wraps around the window end, and one that starts a whole
// window ahead (beyond the free room: the first flush must pass over it).
TEST(FilterScheduling, BlocksAcrossTheWindowEndAndOneWindowAhead) {
  constexpr uint32_t kWindow = LzDecoder::kWindowSize;
  Harness h;
  Stream s;
  std::string first(100, 'f');
  s.Text(first);
  EXPECT_EQ(h.Run(s.EndFile(), 100), B(first));

  // The next file's window positions are 100 ahead of its own.
  Bytes expected;
  auto literals = [&](size_t n) {
    for (size_t i = 0; i < n; i++) {
      uint8_t b = uint8_t('A' + (expected.size() * 7) % 26);
      s.w.Literal(b);
      expected.push_back(b);
    }
  };
  literals(40);
  uint32_t wrapStart = kWindow - 10 - 100;  // in file positions
  s.Add({.start = wrapStart - 40, .length = 20, .regs = {{0, 1}}, .code = AddR0Program()});
  literals(10);
  uint32_t aheadStart = kWindow + 5;
  s.Add({.numberField = 1, .start = aheadStart - 50, .length = 3, .regs = {{0, 2}}});
  const size_t total = kWindow + 200;
  while (expected.size() + 258 <= total) {
    s.w.LongMatch(258, 50);
    for (int i = 0; i < 258; i++) expected.push_back(expected[expected.size() - 50]);
  }
  while (expected.size() < total) literals(1);
  for (uint32_t i = wrapStart; i < wrapStart + 20; i++) expected[i]++;
  for (uint32_t i = aheadStart; i < aheadStart + 3; i++) expected[i] += 2;
  Bytes got = h.Run(s.EndFile(), total, true);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Records inside PPM blocks arrive as decoded bytes, with the same
// length forms; a -1 from the model at any point rejects the record.
TEST(FilterScheduling, RecordsFromDecodedBytes) {
  struct Source {
    Bytes bytes;
    size_t pos = 0;
    size_t failAt = SIZE_MAX;
    static int Next(void* context) {
      auto* self = static_cast<Source*>(context);
      if (self->pos == self->failAt || self->pos >= self->bytes.size()) return -1;
      return self->bytes[self->pos++];
    }
  };
  BitSink body;
  body.Number(0);  // start
  body.Number(4);  // length
  Bytes code = AddR0Program();
  body.Number(uint32_t(code.size()));
  for (uint8_t b : code) body.Bits(b, 8);
  const size_t n = body.bytes.size();
  ASSERT_GT(n, 6u);
  ASSERT_LE(n, 262u);
  Bytes viaByte = {uint8_t(0x20 | 6), uint8_t(n - 7)};
  Bytes viaWord = {uint8_t(0x20 | 7), uint8_t(n >> 8), uint8_t(n)};
  for (const Bytes& head : {viaByte, viaWord}) {
    Bytes record = head;
    record.insert(record.end(), body.bytes.begin(), body.bytes.end());
    for (size_t failAt = 0; failAt <= record.size(); failAt++) {
      DataPipe pipe;
      LzDecoder decoder(&pipe);
      Source source{record, 0, failAt};
      EXPECT_EQ(decoder.ReadFilterFromPpm(&Source::Next, &source), failAt == record.size()) << failAt;
      EXPECT_EQ(source.pos, failAt);
    }
  }
}

}  // namespace
