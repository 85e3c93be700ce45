#pragma once
// Reads and replaces the resources of a 32-bit PE image (the stub). Only the
// layout the stub has is accepted: a PE32 image whose resource section is its
// last section, with nothing stored after the sections. Anything else is
// refused with a message, so that a stub is never written half understood.
#include <string>
#include <vector>

#include "block_format.h"
#include "pe_resource_tree.h"

namespace vekpack {

bool ReadPeResources(const Bytes& image, std::vector<Resource>* out, std::string* error);

// A copy of `image` whose resource section holds `resources` instead, with
// the section header, image size, resource directory entry, initialised
// data size and (when the image has one) checksum brought up to date.
bool ReplacePeResources(const Bytes& image, const std::vector<Resource>& resources, Bytes* out,
                        std::string* error);

// The image checksum as the loader computes it, with the field at
// `checksumOffset` counted as zero.
uint32_t PeChecksum(const Bytes& image, size_t checksumOffset);

}  // namespace vekpack
