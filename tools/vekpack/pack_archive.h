#pragma once
// Writes one archive (or self-extractor) from the parsed command line.
#include <ostream>

#include "pack_options.h"

namespace vekpack {

// Returns the exit status: 0 written, 1 written with skipped inputs,
// 2 nothing written. Messages go to `log`.
int RunPack(const PackOptions& options, std::ostream& log);

// Where the marker occurs in `data`, or -1. A stub that contains it would
// make the self-extractor find its own bytes instead of the archive.
long FindMarker(const Bytes& data);

// The largest stub after which the self-extractor's marker scan still
// finds the archive.
constexpr size_t kMaxStubSize = 524272;
// The last position at which the stub's catalogue search sees a marker.
constexpr size_t kMaxCatalogStart = 64 * (8192 - 16);

}  // namespace vekpack
