/*
 * Checks that a 32-bit PE stub has a layout it can rewrite, then reads or replaces the resources
 * in its resource section. ReadLayout validates the headers and the section table into a Layout,
 * and both public functions start from it; ReplacePeResources also runs CheckMovable before it
 * rebuilds anything. The new image is made of three parts: the original bytes up to the resource
 * section, the freshly built tree padded to the file alignment, and any trailing relocation
 * section copied and re-addressed after it. Header fields that depend on those sizes are then
 * patched in place, and the checksum is recomputed only when the stub had a nonzero one.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vekpack {

namespace {

constexpr size_t kFileHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kDirResource = 2;
constexpr uint32_t kDirSecurity = 4;
constexpr uint32_t kDirRelocation = 5;
constexpr uint32_t kScnInitializedData = 0x40;

// Little-endian helpers; they do no bounds checking of their own, so the callers check ranges
// before using them.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
// Rounds v up to a multiple of a; e.g. Align(0x1234, 0x200) = 0x1400. It divides by a, and the
// power-of-two check in ReadLayout keeps the alignments used here nonzero.
uint64_t Align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", v);
  return text;
}

struct Section {
  size_t header;  // offset of its header in the file
  std::string name;
  uint32_t virtualSize, rva, rawSize, rawOffset, flags;
  // The first RVA past the section, using the larger of its virtual and raw sizes, so raw data
  // that exceeds the virtual size still counts when address order is checked.
  uint64_t End() const { return uint64_t(rva) + std::max(virtualSize, rawSize); }
};

// What the rewriter needs to know about the image, all of it checked.
struct Layout {
  size_t optional = 0;  // offset of the optional header
  size_t checksumField = 0;
  uint32_t sectionAlign = 0, fileAlign = 0;
  uint32_t dirCount = 0;
  std::vector<Section> sections;
  size_t resource = 0;  // index of the resource section
  // Reads slot i of the data directory array, which begins 96 bytes into a PE32 optional header
  // and holds an RVA and then a size in each 8-byte slot; an index at or beyond dirCount reads as
  // an absent directory (RVA 0, size 0).
  uint32_t Dir(const Bytes& f, uint32_t i, uint32_t* size) const {
    if (i >= dirCount) {
      *size = 0;
      return 0;
    }
    *size = Get32(f.data() + optional + 96 + 8 * i + 4);
    return Get32(f.data() + optional + 96 + 8 * i);
  }
};

bool Fail(std::string* error, const std::string& what) {
  *error = what;
  return false;
}

bool ReadLayout(const Bytes& f, Layout* l, std::string* error) {
  if (f.size() < 64 || f[0] != 'M' || f[1] != 'Z') return Fail(error, "not a Windows executable (no MZ header)");
  uint32_t pe = Get32(f.data() + 0x3C);
  // The field at 0x3C gives the offset of the PE signature; the size checks are written as
  // subtractions after a range check so that a large offset cannot overflow.
  if (pe > f.size() || f.size() - pe < 4 + kFileHeaderSize || Get32(f.data() + pe) != 0x00004550)
    return Fail(error, "not a PE executable (no PE header)");
  if (pe % 4 != 0) return Fail(error, "the PE header is not aligned");
  const uint8_t* fh = f.data() + pe + 4;
  uint16_t machine = Get16(fh);
  uint16_t sectionCount = Get16(fh + 2);
  uint16_t optionalSize = Get16(fh + 16);
  l->optional = pe + 4 + kFileHeaderSize;
  if (f.size() - l->optional < 2) return Fail(error, "the PE header is truncated");
  uint16_t magic = Get16(f.data() + l->optional);
  // A 64-bit image is recognised by either its optional header magic or its machine type, so it
  // gets its own message before the generic i386 check.
  if (magic == kMagicPe32Plus || machine == 0x8664 || machine == 0xAA64)
    return Fail(error, "a 64-bit executable; the self-extractor stub is a 32-bit (PE32, i386) program");
  if (machine != kMachineI386) return Fail(error, "machine type " + Hex(machine) + " is not i386");
  if (magic != kMagicPe32) return Fail(error, "unknown optional header magic " + Hex(magic));
  if (optionalSize < 96 || f.size() - l->optional < optionalSize)
    return Fail(error, "the optional header is truncated");
  const uint8_t* oh = f.data() + l->optional;
  l->sectionAlign = Get32(oh + 32);
  l->fileAlign = Get32(oh + 36);
  l->checksumField = l->optional + 64;
  // The declared count is clamped to the number of 8-byte slots that fit after the 96 fixed bytes;
  // e.g. a 224-byte optional header allows at most 16, whatever the field says.
  l->dirCount = std::min<uint32_t>(Get32(oh + 92), (optionalSize - 96) / 8);
  if (!PowerOfTwo(l->fileAlign) || !PowerOfTwo(l->sectionAlign) || l->fileAlign > l->sectionAlign ||
      l->fileAlign > 0x10000)
    return Fail(error, "unusual section or file alignment");
  if (l->dirCount <= kDirResource) return Fail(error, "the image has no resource directory");

  size_t table = l->optional + optionalSize;
  uint32_t headersSize = Get32(oh + 60);
  // The count check uses division so that it cannot overflow; the whole table must also lie inside
  // the headers area, and that area must lie inside the file.
  if (sectionCount == 0 || (f.size() - table) / kSectionHeaderSize < sectionCount ||
      table + sectionCount * kSectionHeaderSize > headersSize || headersSize > f.size())
    return Fail(error, "the section table is truncated");
  uint64_t rawEnd = headersSize;
  for (size_t i = 0; i < sectionCount; i++) {
    const uint8_t* s = f.data() + table + i * kSectionHeaderSize;
    Section sec{table + i * kSectionHeaderSize,
                std::string(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8)),
                Get32(s + 8), Get32(s + 12), Get32(s + 16), Get32(s + 20), Get32(s + 36)};
    if (sec.rawSize != 0) {
      if (uint64_t(sec.rawOffset) + sec.rawSize > f.size())
        return Fail(error, "section " + sec.name + " runs past the end of the file");
      rawEnd = std::max<uint64_t>(rawEnd, uint64_t(sec.rawOffset) + sec.rawSize);
    }
    // Sections must ascend by RVA without overlapping, because the rewrite assigns new addresses
    // in table order.
    if (!l->sections.empty() && sec.rva < l->sections.back().End())
      return Fail(error, "the sections are not in address order");
    l->sections.push_back(sec);
  }
  // rawEnd is the furthest byte used by the headers or by any section; bytes beyond it would be
  // dropped when the image is rebuilt.
  if (rawEnd < f.size())
    return Fail(error, std::to_string(f.size() - rawEnd) +
                           " bytes follow the last section (an overlay: an appended archive, a "
                           "signature or debug data); give the bare stub");

  uint32_t rsrcSize = 0;
  uint32_t rsrc = l->Dir(f, kDirResource, &rsrcSize);
  if (rsrc == 0 || rsrcSize == 0) return Fail(error, "the image has no resources");
  // The resource directory must begin exactly at a section's RVA, so that the whole section can be
  // replaced by the rebuilt tree.
  auto at = std::find_if(l->sections.begin(), l->sections.end(),
                         [&](const Section& s) { return s.rva == rsrc; });
  if (at == l->sections.end())
    return Fail(error, "the resource directory does not start a section of its own");
  l->resource = size_t(at - l->sections.begin());
  return true;
}

// The raw bytes of a section that the loader maps (its file part).
size_t MappedRaw(const Section& s) { return s.virtualSize ? std::min(s.virtualSize, s.rawSize) : s.rawSize; }

// The sections after the resource section must be movable: only the base
// relocation section is, when nothing points into it and no relocation
// patches a byte from the resource section on.
bool CheckMovable(const Bytes& f, const Layout& l, std::string* error) {
  const Section& rsrc = l.sections[l.resource];
  uint32_t relocSize = 0;
  uint32_t reloc = l.Dir(f, kDirRelocation, &relocSize);
  for (size_t i = l.resource + 1; i < l.sections.size(); i++) {
    const Section& s = l.sections[i];
    // Only one section may follow the resources: the last one, which must start at the relocation
    // directory and hold that table within its mapped raw bytes.
    if (s.rva != reloc || i + 1 != l.sections.size() || relocSize > MappedRaw(s))
      return Fail(error, "the resource section is followed by section " + s.name +
                             ", which cannot be moved");
    if (s.rawOffset < rsrc.rawOffset + rsrc.rawSize)
      return Fail(error, "section " + s.name + " is stored before the resource section");
    // Every relocation must patch an address below the resource section.
    const uint8_t* p = f.data() + s.rawOffset;
    for (uint32_t pos = 0; pos < relocSize;) {
      if (relocSize - pos < 8) return Fail(error, "the relocation table is truncated");
      uint32_t page = Get32(p + pos), block = Get32(p + pos + 4);
      if (block < 8 || block > relocSize - pos || block % 2 != 0)
        return Fail(error, "the relocation table is damaged");
      for (uint32_t k = 8; k < block; k += 2) {
        uint16_t e = Get16(p + pos + k);
        // Entries of type 0 are padding and are skipped; every other entry patches four bytes at
        // page plus its 12-bit offset. E.g. page 0x3000 with offset 0xFFE reaches 0x4002, which is
        // refused when the resource section starts at 0x4000, because everything from there on is
        // rewritten or moved.
        if ((e >> 12) != 0 && uint64_t(page) + (e & 0xFFF) + 4 > rsrc.rva)
          return Fail(error, "a relocation patches the resource section or what follows it");
      }
      pos += block;
    }
  }
  // When the resource section is the last section, a relocation directory at or beyond its RVA
  // would lie in the region the new tree replaces.
  if (l.resource + 1 == l.sections.size() && reloc >= rsrc.rva && relocSize != 0)
    return Fail(error, "the relocation directory lies inside the resource section");
  // Nothing else may live in what moves.
  for (uint32_t i = 0; i < l.dirCount; i++) {
    uint32_t size = 0;
    uint32_t rva = l.Dir(f, i, &size);
    if (i == kDirResource || i == kDirRelocation || size == 0) continue;
    // A signature covers the file's bytes, so it would no longer match the rewritten image.
    if (i == kDirSecurity) return Fail(error, "the image is signed; sign the self-extractor after packing");
    if (uint64_t(rva) + size > rsrc.rva)
      return Fail(error, "data directory " + std::to_string(i) + " points into the resource section or past it");
  }
  return true;
}

}  // namespace

bool ReadPeResources(const Bytes& image, std::vector<Resource>* out, std::string* error) {
  Layout l;
  if (!ReadLayout(image, &l, error)) return false;
  const Section& s = l.sections[l.resource];
  return ParseResourceTree(image.data() + s.rawOffset, MappedRaw(s), s.rva, 0, out, error);
}

bool ReplacePeResources(const Bytes& image, const std::vector<Resource>& resources, Bytes* out,
                        std::string* error) {
  Layout l;
  std::vector<Resource> old;
  if (!ReadLayout(image, &l, error) || !CheckMovable(image, l, error)) return false;
  const Section& rsrc = l.sections[l.resource];
  if (!ParseResourceTree(image.data() + rsrc.rawOffset, MappedRaw(rsrc), rsrc.rva, 0, &old, error))
    return false;

  Bytes tree = BuildResourceTree(resources, rsrc.rva);
  uint64_t rawSize = Align(tree.size(), l.fileAlign);
  // The new file keeps every byte before the resource section unchanged, headers included; the
  // header fields are patched below.
  Bytes f(image.begin(), image.begin() + rsrc.rawOffset);
  f.insert(f.end(), tree.begin(), tree.end());
  f.resize(rsrc.rawOffset + rawSize, 0);
  // The following section's RVA comes after the new tree, rounded up to the section alignment;
  // e.g. a 0x1234-byte tree at RVA 0x4000 with 0x1000 alignment gives 0x6000.
  uint64_t nextRva = Align(uint64_t(rsrc.rva) + tree.size(), l.sectionAlign);
  uint64_t imageEnd = nextRva;
  for (size_t i = l.resource + 1; i < l.sections.size(); i++) {
    const Section& s = l.sections[i];
    // The relocation section gets the new RVA and the current file end as its raw offset; at this
    // point f.size() is file-aligned because the tree was padded to rawSize.
    Put32(f, s.header + 12, uint32_t(nextRva));
    Put32(f, s.header + 20, uint32_t(f.size()));
    f.insert(f.end(), image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
    // The relocation directory moves with its section, since CheckMovable required the section to
    // start at that directory.
    Put32(f, l.optional + 96 + 8 * kDirRelocation, uint32_t(nextRva));
    nextRva = Align(nextRva + std::max(s.virtualSize, s.rawSize), l.sectionAlign);
    imageEnd = nextRva;
  }
  // The image size must fit in a positive 32-bit value before it is stored in the headers.
  if (imageEnd > 0x7FFFFFFF) return Fail(error, "the resources are too large");
  // The section's virtual size is the exact length of the tree, while its raw size is that length
  // rounded up to the file alignment.
  Put32(f, rsrc.header + 8, uint32_t(tree.size()));
  Put32(f, rsrc.header + 16, uint32_t(rawSize));
  // Offset 56 of the optional header is SizeOfImage, which must reach the end of the last section
  // rounded to the section alignment.
  Put32(f, l.optional + 56, uint32_t(imageEnd));
  Put32(f, l.optional + 96 + 8 * kDirResource + 4, uint32_t(tree.size()));
  // The optional header's initialised-data total changes only when the resource section counts as
  // initialised data, and then by the difference in raw sizes; e.g. a total of 0x3000, an old size
  // of 0x800 and a new size of 0x1400 give 0x3C00.
  if (rsrc.flags & kScnInitializedData) {
    uint32_t initialized = Get32(f.data() + l.optional + 8);
    Put32(f, l.optional + 8, uint32_t(initialized - rsrc.rawSize + rawSize));
  }
  // A zero checksum is left at zero. The checksum is computed last because it covers every other
  // byte of the image.
  if (Get32(image.data() + l.checksumField) != 0) Put32(f, l.checksumField, PeChecksum(f, l.checksumField));
  *out = std::move(f);
  return true;
}

uint32_t PeChecksum(const Bytes& image, size_t checksumOffset) {
  uint64_t sum = 0;
  // Adds 16-bit little-endian words and folds the carry back in after each addition, skipping the
  // two words of the checksum field; an odd last byte is padded with zero. The file length is
  // added to the final 16-bit sum.
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + image.size());
}

}  // namespace vekpack
