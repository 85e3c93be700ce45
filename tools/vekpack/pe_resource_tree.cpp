/*
 * Converts between the three-level PE resource directory and a flat list of Resource records.
 * Parsing walks the directory recursively from a given offset and checks every read against the
 * section. It emits one Resource per language leaf, holding its type, name, language, code page
 * and a copy of its data, and then rejects duplicate keys. Building groups the records into type,
 * name and language maps and writes a fresh tree into one buffer in this order: every directory,
 * every data entry, the length-prefixed names, then the data at 8-byte boundaries. Offsets inside
 * the tree are relative to the section, while data entries hold RVAs derived from the section's
 * RVA.
 */
#include "pe_resource_tree.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <tuple>

namespace vekpack {

namespace {

constexpr size_t kDirSize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
// Far more than any stub carries; keeps a hostile tree from costing much.
constexpr size_t kMaxEntries = 4096;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
size_t Align(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Holds the section bounds and a running entry count that every recursive Directory call shares,
// so the cap applies to the whole tree rather than to each directory.
class TreeReader {
 public:
  TreeReader(const uint8_t* s, size_t size, uint32_t rva, std::vector<Resource>* out,
             std::string* error)
      : s_(s), size_(size), rva_(rva), out_(out), error_(error) {}

  // Level 0 lists types, 1 names, 2 languages whose entries point at data.
  bool Directory(uint32_t offset, int level, Resource* path) {
    // The offset is compared before the subtraction so that a huge value cannot wrap; a
    // directory's named and id counts together give its number of entries.
    if (offset > size_ || size_ - offset < kDirSize) return Fail("a resource directory lies outside the section");
    const uint8_t* d = s_ + offset;
    size_t count = size_t(Get16(d + 12)) + Get16(d + 14);
    if ((size_ - offset - kDirSize) / kEntrySize < count) return Fail("a resource directory runs past the section");
    for (size_t i = 0; i < count; i++) {
      // An entry counts each time it is visited, even when one directory is reached through
      // several parents, so the total work stays bounded.
      if (++entries_ > kMaxEntries) return Fail("the resource directory has too many entries");
      const uint8_t* e = d + kDirSize + i * kEntrySize;
      uint32_t name = Get32(e);
      uint32_t target = Get32(e + 4);
      ResourceKey key;
      if (name & kHighBit) {
        if (!ReadName(name & ~kHighBit, &key.text)) return false;
      } else {
        // An id must fit in 16 bits, because ResourceKey stores it as a uint16_t.
        if (name > 0xFFFF) return Fail("a resource id is out of range");
        key.id = uint16_t(name);
      }
      bool isDir = (target & kHighBit) != 0;
      // Entries at levels 0 and 1 must point to subdirectories and entries at level 2 to data;
      // this also ends the recursion after three levels, even in a tree that loops back on itself.
      if (isDir != (level < 2)) return Fail("the resource tree is not three levels deep");
      if (level == 0) path->type = key;
      else if (level == 1) path->name = key;
      else path->language = key.text.empty() ? key.id : 0xFFFF;
      if (level == 2) {
        if (!key.text.empty()) return Fail("a resource language is a name");
        if (!Data(target, *path)) return false;
      } else if (!Directory(target & ~kHighBit, level + 1, path)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool Fail(const char* what) {
    *error_ = what;
    return false;
  }

  bool ReadName(uint32_t offset, std::u16string* text) {
    if (offset > size_ || size_ - offset < 2) return Fail("a resource name lies outside the section");
    size_t length = Get16(s_ + offset);
    if (length == 0) return Fail("a resource name is empty");
    // The length counts 16-bit units after the 2-byte prefix; e.g. a length of 5 needs 12 bytes
    // from the offset.
    if ((size_ - offset - 2) / 2 < length) return Fail("a resource name runs past the section");
    for (size_t i = 0; i < length; i++) text->push_back(char16_t(Get16(s_ + offset + 2 + 2 * i)));
    return true;
  }

  bool Data(uint32_t offset, const Resource& path) {
    if (offset > size_ || size_ - offset < kDataEntrySize) return Fail("a resource data entry lies outside the section");
    const uint8_t* e = s_ + offset;
    uint32_t rva = Get32(e);
    uint32_t length = Get32(e + 4);
    // The data entry holds an RVA, which must fall inside this section relative to the section's
    // RVA; the subtractions are ordered so that none of them can wrap.
    if (rva < rva_ || rva - rva_ > size_ || size_ - (rva - rva_) < length)
      return Fail("resource data lies outside the resource section");
    Resource r = path;
    r.codePage = Get32(e + 8);
    r.data.assign(s_ + (rva - rva_), s_ + (rva - rva_) + length);
    out_->push_back(std::move(r));
    return true;
  }

  const uint8_t* s_;
  size_t size_;
  uint32_t rva_;
  std::vector<Resource>* out_;
  std::string* error_;
  size_t entries_ = 0;
};

}  // namespace

bool ResourceKey::operator<(const ResourceKey& o) const {
  // Named entries come first, in code-unit order; then ids, ascending.
  bool named = !text.empty(), otherNamed = !o.text.empty();
  if (named != otherNamed) return named;
  if (named) return text < o.text;
  return id < o.id;
}

bool ParseResourceTree(const uint8_t* section, size_t size, uint32_t sectionRva,
                       uint32_t treeOffset, std::vector<Resource>* out, std::string* error) {
  // out is cleared first and filled as the walk goes, so on failure it can hold a partial list.
  out->clear();
  Resource path;
  TreeReader reader(section, size, sectionRva, out, error);
  if (!reader.Directory(treeOffset, 0, &path)) return false;
  // The loader finds only one of two equal entries.
  std::vector<const Resource*> sorted;
  for (const Resource& r : *out) sorted.push_back(&r);
  auto key = [](const Resource* r) { return std::tie(r->type, r->name, r->language); };
  std::sort(sorted.begin(), sorted.end(), [&](auto a, auto b) { return key(a) < key(b); });
  for (size_t i = 1; i < sorted.size(); i++) {
    if (!(key(sorted[i - 1]) < key(sorted[i]))) {
      *error = "the resource directory lists one resource twice";
      return false;
    }
  }
  return true;
}

Bytes BuildResourceTree(const std::vector<Resource>& resources, uint32_t sectionRva) {
  // type -> name -> language -> resource
  std::map<ResourceKey, std::map<ResourceKey, std::map<uint16_t, const Resource*>>> tree;
  // The nested maps order keys as the format lists them, named entries first and then ids
  // ascending; a repeated triple keeps the later resource.
  for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

  // Sizes: directories, then data entries, then names, then the data.
  size_t dirBytes = kDirSize + tree.size() * kEntrySize;
  size_t leaves = 0;
  size_t nameBytes = 0;
  auto nameSize = [](const ResourceKey& k) { return k.text.empty() ? 0 : 2 + 2 * k.text.size(); };
  for (const auto& [type, names] : tree) {
    dirBytes += kDirSize + names.size() * kEntrySize;
    nameBytes += nameSize(type);
    for (const auto& [name, langs] : names) {
      dirBytes += kDirSize + langs.size() * kEntrySize;
      nameBytes += nameSize(name);
      leaves += langs.size();
    }
  }
  size_t leafStart = dirBytes;
  size_t nameStart = leafStart + leaves * kDataEntrySize;
  // Each name is a 2-byte length plus UTF-16 units with no padding, so the start of the data is
  // rounded up to 8.
  size_t dataStart = Align(nameStart + nameBytes, 8);
  size_t total = dataStart;
  // Each resource's data is padded to 8 bytes, with the same rounding that nextData uses below.
  for (const Resource& r : resources) total = Align(total + r.data.size(), 8);
  Bytes out(total, 0);

  auto writeKey = [&](size_t entry, const ResourceKey& k, size_t* nextName) {
    if (k.text.empty()) {
      Put32(out, entry, k.id);
      return;
    }
    Put32(out, entry, uint32_t(*nextName) | kHighBit);
    Put16(out, *nextName, uint16_t(k.text.size()));
    for (size_t i = 0; i < k.text.size(); i++) Put16(out, *nextName + 2 + 2 * i, k.text[i]);
    *nextName += nameSize(k);
  };
  // Writes a directory's named and id counts and returns the offset just past its entries.
  auto writeDir = [&](size_t at, const auto& children) {
    size_t named = 0;
    for (const auto& kv : children) named += kv.first.text.empty() ? 0 : 1;
    Put16(out, at + 12, uint16_t(named));
    Put16(out, at + 14, uint16_t(children.size() - named));
    return at + kDirSize + children.size() * kEntrySize;
  };

  // Level by level: the root, every type's directory, every name's
  // directory, then the data entries, the names and the data.
  size_t nextName = nameStart, nextLeaf = leafStart, nextData = dataStart;
  // The root sits at offset 0, and writeDir lays the type directories out right after it in map
  // order, so each root entry can point to where its type's directory starts.
  size_t nextDir = writeDir(0, tree);
  size_t entry = kDirSize;
  for (const auto& [type, names] : tree) {
    writeKey(entry, type, &nextName);
    Put32(out, entry + 4, uint32_t(nextDir) | kHighBit);
    entry += kEntrySize;
    nextDir = writeDir(nextDir, names);
  }
  // entry now equals the start of the first type directory, because the type directories follow
  // the root contiguously; stepping over each header reaches that directory's entries.
  for (const auto& [type, names] : tree) {
    entry += kDirSize;  // the type's directory header
    for (const auto& [name, langs] : names) {
      writeKey(entry, name, &nextName);
      Put32(out, entry + 4, uint32_t(nextDir) | kHighBit);
      entry += kEntrySize;
      size_t langDir = nextDir;
      nextDir += kDirSize + langs.size() * kEntrySize;
      // Language keys are always ids, so only the id count is set and the named count stays zero.
      Put16(out, langDir + 14, uint16_t(langs.size()));
      size_t langEntry = langDir + kDirSize;
      for (const auto& [language, r] : langs) {
        Put32(out, langEntry, language);
        Put32(out, langEntry + 4, uint32_t(nextLeaf));
        langEntry += kEntrySize;
        // The data entry stores an RVA: sectionRva plus the data's offset within the tree.
        Put32(out, nextLeaf, uint32_t(sectionRva + nextData));
        Put32(out, nextLeaf + 4, uint32_t(r->data.size()));
        Put32(out, nextLeaf + 8, r->codePage);
        nextLeaf += kDataEntrySize;
        std::copy(r->data.begin(), r->data.end(), out.begin() + std::ptrdiff_t(nextData));
        nextData = Align(nextData + r->data.size(), 8);
      }
    }
  }
  return out;
}

}  // namespace vekpack
