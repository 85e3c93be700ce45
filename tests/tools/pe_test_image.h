#pragma once
// A small PE32 image for the rewriter's tests: headers, a code section, the
// resource section and a relocation section after it, as the linker lays
// out the stub.
#include <string>
#include <vector>

#include "vekpack/pe_resource_tree.h"

namespace vekpack_test {

using vekpack::Bytes;
using vekpack::Resource;
using vekpack::ResourceKey;

inline uint16_t Get16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

inline ResourceKey Name(const char* text) {
  ResourceKey k;
  for (const char* p = text; *p; p++) k.text.push_back(char16_t(*p));
  return k;
}

// Named and numbered types and names, two languages, odd sizes.
inline std::vector<Resource> SampleResources() {
  return {
      {ResourceKey::Id(5), Name("STARTDLG"), 0x409, 0, Bytes(37, 1)},
      {ResourceKey::Id(5), Name("LICENSEDLG"), 0x409, 0, Bytes(12, 2)},
      {ResourceKey::Id(5), ResourceKey::Id(7), 0x407, 1252, Bytes(3, 3)},
      {ResourceKey::Id(5), ResourceKey::Id(7), 0x409, 0, Bytes(5, 4)},
      {ResourceKey::Id(2), ResourceKey::Id(101), 0x409, 0, Bytes(101, 5)},
      {Name("RTL"), ResourceKey::Id(1), 0, 0, Bytes(1, 6)},
      {ResourceKey::Id(24), ResourceKey::Id(1), 0x409, 0, Bytes{'<', 'x', '/', '>'}},
  };
}

struct TestImage {
  Bytes bytes;
  size_t optional;      // offset of the optional header
  size_t sectionTable;  // .text, .rsrc, .reloc
  size_t checksumField;
  size_t relocData;     // file offset of the relocation blocks
};

// Sections: .text at 0x1000 (file 0x200), .rsrc at 0x2000 (file 0x400),
// .reloc after it; one relocation block for the code page.
inline TestImage MakeTestImage(const std::vector<Resource>& resources, bool withChecksum) {
  TestImage t;
  Bytes tree = vekpack::BuildResourceTree(resources, 0x2000);
  uint32_t rsrcRaw = uint32_t((tree.size() + 0x1FF) / 0x200 * 0x200);
  uint32_t relocRva = 0x2000 + (uint32_t(tree.size()) + 0xFFF) / 0x1000 * 0x1000;
  uint32_t relocFile = 0x400 + rsrcRaw;
  t.bytes.assign(relocFile + 0x200, 0);
  Bytes& b = t.bytes;
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  Put32(b, 0x40, 0x00004550);
  Put16(b, 0x44, 0x14C);  // i386
  Put16(b, 0x46, 3);      // sections
  Put16(b, 0x54, 224);    // optional header size
  Put16(b, 0x56, 0x102);
  t.optional = 0x58;
  size_t o = t.optional;
  Put16(b, o, 0x10B);
  Put32(b, o + 4, 0x200);                   // code
  Put32(b, o + 8, rsrcRaw + 0x200);         // initialised data
  Put32(b, o + 16, 0x1000);                 // entry
  Put32(b, o + 28, 0x400000);               // image base
  Put32(b, o + 32, 0x1000);                 // section alignment
  Put32(b, o + 36, 0x200);                  // file alignment
  Put32(b, o + 56, relocRva + 0x1000);      // image size
  Put32(b, o + 60, 0x200);                  // headers
  Put16(b, o + 68, 2);                      // GUI
  Put32(b, o + 92, 16);
  Put32(b, o + 96 + 8 * 2, 0x2000);
  Put32(b, o + 96 + 8 * 2 + 4, uint32_t(tree.size()));
  Put32(b, o + 96 + 8 * 5, relocRva);
  Put32(b, o + 96 + 8 * 5 + 4, 12);
  t.sectionTable = o + 224;
  auto section = [&](int i, const char* name, uint32_t virtualSize, uint32_t rva, uint32_t raw,
                     uint32_t file, uint32_t flags) {
    size_t s = t.sectionTable + 40 * size_t(i);
    for (int k = 0; name[k]; k++) b[s + k] = uint8_t(name[k]);
    Put32(b, s + 8, virtualSize);
    Put32(b, s + 12, rva);
    Put32(b, s + 16, raw);
    Put32(b, s + 20, file);
    Put32(b, s + 36, flags);
  };
  section(0, ".text", 0x10, 0x1000, 0x200, 0x200, 0x60000020);
  section(1, ".rsrc", uint32_t(tree.size()), 0x2000, rsrcRaw, 0x400, 0xC0000040);
  section(2, ".reloc", 12, relocRva, 0x200, relocFile, 0x42000040);
  for (int i = 0; i < 16; i++) b[0x200 + i] = uint8_t(0x90 + i);
  std::copy(tree.begin(), tree.end(), b.begin() + 0x400);
  t.relocData = relocFile;
  Put32(b, relocFile, 0x1000);
  Put32(b, relocFile + 4, 12);
  Put16(b, relocFile + 8, 0x3004);  // a 32-bit fixup in the code
  t.checksumField = o + 64;
  if (withChecksum) {
    // Any non-zero value: the rewriter recomputes it.
    Put32(b, t.checksumField, 1);
  }
  return t;
}

}  // namespace vekpack_test
