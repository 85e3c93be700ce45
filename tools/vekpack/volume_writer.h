#pragma once
// Splits a finished archive into volumes of at most a given size. Every
// volume starts with the marker and the main header and ends with an end
// block that carries its number and the CRC of its archive bytes; an entry
// whose data does not fit is cut into parts, each with its own header.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "block_format.h"
#include "output_file.h"

namespace vekpack {

// The name of the first volume for the archive name `target`. New naming
// puts ".part1" before the extension unless the name already ends in a
// part number ("setup.exe" becomes "setup.part1.exe"); old naming keeps it.
std::string FirstVolumeName(const std::string& target, bool oldNaming, bool sfx);
// The next volume's name, by the rule the reader follows to find it; false
// when it would be too long.
bool NextVolumeName(std::string* name, bool oldNaming);

// One block of the archive to be split.
struct SplitBlock {
  Bytes header;              // its header bytes as the packer wrote them
  uint64_t dataPos = 0;      // where its data lies in the source
  uint64_t dataSize = 0;
  bool splittable = false;   // a file block: its data may be cut into parts
  std::string label;         // for messages
};

// One part of a block placed in a volume.
struct VolumePiece {
  size_t block = 0;
  uint64_t offset = 0;       // into the block's data
  uint64_t size = 0;
  uint16_t partFlags = 0;    // continued from / continues in (0x0001, 0x0002)
};

// Size of the end block of a volume (number and CRC included).
constexpr uint64_t kVolumeEndSize = 13;

// Places the blocks into volumes of at most `volumeSize` bytes, the first
// of which begins with `firstPrefix` bytes and the others with
// `otherPrefix` (stub, marker, main header). False with `error` when some
// block cannot be placed even in an empty volume.
bool PlanVolumes(const std::vector<SplitBlock>& blocks, uint64_t volumeSize, uint64_t firstPrefix,
                 uint64_t otherPrefix, std::vector<std::vector<VolumePiece>>* volumes, std::string* error);

struct SplitSettings {
  uint64_t volumeSize = 0;
  bool oldNaming = false;
  bool sfx = false;
  bool verbose = false;
};

// `single` holds `stubSize` bytes of stub and then a whole archive, as the
// packer wrote it. Writes the volumes named after `target`; nothing replaces
// an existing file unless every volume was written. False with `error`.
bool WriteVolumes(const OutputFile& single, uint64_t stubSize, const std::string& target,
                  const SplitSettings& settings, std::ostream& log, std::string* error);

}  // namespace vekpack
