#pragma once
// The resource directory of a PE image as a flat list of resources, and back.
// Reading checks every offset against the section; writing lays the tree out
// the way the loader searches it (names before ids, both in ascending order).
#include <cstdint>
#include <string>
#include <vector>

#include "block_format.h"

namespace vekpack {

// A resource type or name: a number, or a string when `text` is not empty.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string text;

  static ResourceKey Id(uint16_t id) { return ResourceKey{id, {}}; }
  bool operator==(const ResourceKey& o) const { return id == o.id && text == o.text; }
  bool operator<(const ResourceKey& o) const;  // directory order
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  Bytes data;
};

// Resource types used by the stub.
constexpr uint16_t kResIcon = 3;
constexpr uint16_t kResBitmap = 2;
constexpr uint16_t kResGroupIcon = 14;
constexpr uint16_t kResVersion = 16;
constexpr uint16_t kResManifest = 24;

// Reads the directory tree stored in `section` (the raw bytes of the section
// that holds it, loaded at `sectionRva`; the tree starts at `treeOffset`).
// Data must lie inside the section. False with `error` set on anything the
// reader does not understand.
bool ParseResourceTree(const uint8_t* section, size_t size, uint32_t sectionRva,
                       uint32_t treeOffset, std::vector<Resource>* out, std::string* error);

// Lays out a complete resource section for `resources` loaded at
// `sectionRva`. Duplicate (type, name, language) triples are not allowed.
Bytes BuildResourceTree(const std::vector<Resource>& resources, uint32_t sectionRva);

}  // namespace vekpack
