/*
 * Splits the packer's single archive into volume files. ReadBlocks walks the source after the stub
 * and main header and collects each block's header and data range. PlanVolumes then assigns whole
 * blocks, or cut parts of file data, to volumes in order. WriteVolumes writes each volume as the
 * marker, the main header, the planned headers (patched for parts) with their data, and a freshly
 * built end block carrying the zero-based volume number and the CRC of the volume's bytes after
 * the stub. Every volume is created and finished before any of them is published.
 */
#include "volume_writer.h"

#include <cstring>
#include <memory>

#include "archive/volume.h"
#include "platform/crc32.h"

namespace vekpack {

namespace {

// Bits of the 16-bit flags field at offset 3 of a block header; the end-block bits apply only
// inside an end block and reuse the low values with their own meaning.
constexpr uint16_t kContinuedFromPrevious = 0x0001;
constexpr uint16_t kContinuesInNext = 0x0002;
constexpr uint16_t kMainNewNamingFlag = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndArchiveCrc = 0x0002;
constexpr uint16_t kEndVolumeNumber = 0x0008;
constexpr uint16_t kExtraSizeFlag = 0x8000;

uint16_t Get16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Get32(const Bytes& b, size_t at) { return uint32_t(Get16(b, at) | uint32_t(Get16(b, at + 2)) << 16); }
void Set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}

// True when the stem ends in digits right after ".part" in any letter case: for "setup.Part3",
// digits is 10 and the tag ".Part" lowers to ".part"; "part3" has only four characters before its
// digits, and "setup" has no digits.
bool EndsWithPartNumber(const std::string& stem) {
  size_t digits = stem.size();
  while (digits > 0 && stem[digits - 1] >= '0' && stem[digits - 1] <= '9') digits--;
  if (digits == stem.size() || digits < 5) return false;
  std::string tag = stem.substr(digits - 5, 5);
  for (char& c : tag) c = char(c | 0x20);
  return tag == ".part";
}

// Rewrites flags, packed size and (for a part that continues) the CRC of a
// file header. A header whose check value was wrong on purpose (fixtures)
// stays wrong.
Bytes PatchHeader(const Bytes& original, uint16_t addFlags, uint64_t size, const uint32_t* partCrc) {
  Bytes h = original;
  // Decided before any change: when the stored check did not match, the new one is flipped with
  // 0x5A5A so that the header still fails its check.
  bool checkWasRight = HeaderCheck(original) == Get16(original, 0);
  uint16_t flags = uint16_t(Get16(h, 3) | addFlags);
  Set16(h, 3, flags);
  Set32(h, 7, uint32_t(size));
  if (flags & kLargeSizesFlag) Set32(h, 32, uint32_t(size >> 32));
  // Only a part that continues gets a new CRC at offset 16; a final part keeps the value the
  // packer wrote.
  if (partCrc != nullptr) Set32(h, 16, *partCrc);
  uint16_t check = HeaderCheck(h);
  if (!checkWasRight) check ^= 0x5A5A;
  Set16(h, 0, check);
  return h;
}

// Lays out the 13 bytes that kVolumeEndSize reserves: check, type, flags, size, CRC and number
// (2+1+2+2+4+2); every volume but the last announces a next one.
Bytes BuildVolumeEnd(bool last, uint32_t archiveCrc, uint32_t number) {
  Bytes h;
  Put16(h, 0);
  h.push_back(kTypeEnd);
  Put16(h, kEndArchiveCrc | kEndVolumeNumber | (last ? 0 : kEndNextVolume));
  Put16(h, uint32_t(kVolumeEndSize));
  Put32(h, archiveCrc);
  Put16(h, number);
  Set16(h, 0, HeaderCheck(h));
  return h;
}

// The blocks of the packer's archive, from the main header to the end block.
bool ReadBlocks(const OutputFile& in, uint64_t stubSize, Bytes* mainHeader, std::vector<SplitBlock>* blocks,
                std::string* error) {
  const uint64_t total = in.Position();
  auto read = [&](uint64_t pos, size_t n) {
    Bytes b(n);
    in.ReadAt(pos, b.data(), n);
    return b;
  };
  if (total < stubSize + 7 + 7) {
    *error = "internal error: no archive to split";
    return false;
  }
  // Skips the stub and the 7-byte marker; the main header's full size is at offset 5 of its first
  // 7 bytes.
  uint64_t pos = stubSize + 7;
  Bytes base = read(pos, 7);
  *mainHeader = read(pos, Get16(base, 5));
  if (Get16(base, 3) & kMainEncryptedHeaders) {
    *error = "an archive with encrypted headers cannot be split into volumes yet";
    return false;
  }
  pos += mainHeader->size();
  while (pos + 7 <= total) {
    base = read(pos, 7);
    uint8_t type = base[2];
    uint16_t flags = Get16(base, 3);
    uint16_t size = Get16(base, 5);
    if (type == kTypeEnd) return true;
    // A size below the 7-byte base, or one that runs past the end, leaves the loop and is reported
    // as a missing end block.
    if (size < 7 || pos + size > total) break;
    SplitBlock b;
    b.header = read(pos, size);
    if (type == kTypeFile || type == kTypeSub) {
      if (size < kFileHeaderBase) break;
      b.dataSize = Get32(b.header, 7);
      if ((flags & kLargeSizesFlag) && size >= kFileHeaderLarge) b.dataSize |= uint64_t(Get32(b.header, 32)) << 32;
      size_t nameAt = (flags & kLargeSizesFlag) ? kFileHeaderLarge : kFileHeaderBase;
      // The name starts after the fixed fields; its length at offset 26 is clipped to the header,
      // and the name is cut at the first NUL byte.
      size_t nameEnd = std::min<size_t>(size, nameAt + Get16(b.header, 26));
      std::string name(b.header.begin() + long(nameAt), b.header.begin() + long(nameEnd));
      name = name.substr(0, name.find('\0'));
      // Only file data may be cut; a sub-block must fit whole into one volume.
      b.splittable = type == kTypeFile;
      b.label = type == kTypeFile ? name : "the " + name + " sub-block";
    } else {
      if ((flags & kExtraSizeFlag) && size >= 11) b.dataSize = Get32(b.header, 7);
      b.label = "a block of type " + std::to_string(type);
    }
    b.dataPos = pos + size;
    pos = b.dataPos + b.dataSize;
    if (pos > total) break;
    blocks->push_back(std::move(b));
  }
  *error = "internal error: the archive to split has no end block";
  return false;
}

}  // namespace

std::string FirstVolumeName(const std::string& target, bool oldNaming, bool sfx) {
  if (oldNaming) return target;
  size_t nameStart = target.find_last_of('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = target.find_last_of('.');
  // Without a dot in the last path part, a default extension is added: "dir.v/data" becomes
  // "dir.v/data.part1.vek", or ".exe" for sfx. "a.part2.vek" is returned unchanged.
  if (dot == std::string::npos || dot < nameStart) return target + ".part1" + (sfx ? ".exe" : ".vek");
  if (EndsWithPartNumber(target.substr(0, dot))) return target;
  return target.substr(0, dot) + ".part1" + target.substr(dot);
}

bool NextVolumeName(std::string* name, bool oldNaming) {
  // The name and its terminator must fit the fixed buffer that StepVolumeName edits in place.
  if (name->size() >= size_t(kNameSize)) return false;
  char buffer[kNameSize];
  memcpy(buffer, name->c_str(), name->size() + 1);
  if (!StepVolumeName(buffer, oldNaming)) return false;
  *name = buffer;
  return true;
}

bool PlanVolumes(const std::vector<SplitBlock>& blocks, uint64_t volumeSize, uint64_t firstPrefix,
                 uint64_t otherPrefix, std::vector<std::vector<VolumePiece>>* volumes, std::string* error) {
  volumes->assign(1, {});
  if (volumeSize < firstPrefix + kVolumeEndSize || volumeSize < otherPrefix + kVolumeEndSize) {
    *error = "the volume size " + std::to_string(volumeSize) + " is too small: a volume needs " +
             std::to_string(std::max(firstPrefix, otherPrefix) + kVolumeEndSize) +
             " bytes for its start and end alone";
    return false;
  }
  const uint64_t room = volumeSize - kVolumeEndSize;
  uint64_t used = firstPrefix;
  for (size_t i = 0; i < blocks.size(); i++) {
    const SplitBlock& b = blocks[i];
    uint64_t offset = 0;
    uint64_t left = b.dataSize;
    for (;;) {
      // Worked example: volumeSize 1013 gives room 1000. With used 900, a 40-byte header and 300
      // bytes left, free is 100, so 60 bytes are taken and flagged to continue. The next volume
      // starts at otherPrefix, say 100, and takes the remaining 240 bytes whole, flagged as
      // continued.
      const uint64_t free = room - used;
      const uint64_t header = b.header.size();
      uint16_t from = offset > 0 ? kContinuedFromPrevious : 0;
      if (header + left <= free) {
        volumes->back().push_back({i, offset, left, from});
        used += header + left;
        break;
      }
      // A cut part carries at least one data byte. A block that cannot be cut, or that meets too
      // little room, moves to a fresh volume, unless the current one is still empty, in which case
      // it can never fit.
      if (b.splittable && free > header) {
        uint64_t take = free - header;
        volumes->back().push_back({i, offset, take, uint16_t(from | kContinuesInNext)});
        offset += take;
        left -= take;
      } else if (volumes->back().empty()) {
        *error = "the volume size " + std::to_string(volumeSize) + " is too small for " + b.label + " (" +
                 std::to_string(header + (b.splittable ? 1 : left)) + " bytes of it must share one volume)";
        return false;
      }
      volumes->push_back({});
      used = otherPrefix;
    }
  }
  // The end block stores the zero-based number in two bytes, so 65536 volumes are numbered 0 to
  // 65535.
  if (volumes->size() > 0x10000) {
    *error = "more than 65536 volumes; choose a larger volume size";
    return false;
  }
  return true;
}

bool WriteVolumes(const OutputFile& single, uint64_t stubSize, const std::string& target,
                  const SplitSettings& settings, std::ostream& log, std::string* error) {
  Bytes mainHeader;
  std::vector<SplitBlock> blocks;
  if (!ReadBlocks(single, stubSize, &mainHeader, &blocks, error)) return false;
  // New naming is recorded in the main header, and a mismatched check stays mismatched, as in
  // PatchHeader.
  if (!settings.oldNaming) {
    bool checkWasRight = HeaderCheck(mainHeader) == Get16(mainHeader, 0);
    Set16(mainHeader, 3, Get16(mainHeader, 3) | kMainNewNamingFlag);
    Set16(mainHeader, 0, HeaderCheck(mainHeader) ^ (checkWasRight ? 0 : 0x5A5A));
  }
  // Every volume starts with the marker and the main header; the first also carries the stub.
  const uint64_t start = 7 + mainHeader.size();
  std::vector<std::vector<VolumePiece>> plan;
  if (!PlanVolumes(blocks, settings.volumeSize, stubSize + start, start, &plan, error)) return false;

  std::vector<std::unique_ptr<OutputFile>> files;
  std::string name = FirstVolumeName(target, settings.oldNaming, settings.sfx);
  static uint8_t buffer[1 << 16];
  try {
    for (size_t v = 0; v < plan.size(); v++) {
      if (v > 0 && !NextVolumeName(&name, settings.oldNaming)) {
        *error = name + ": the name of the next volume would be too long";
        return false;
      }
      if (settings.verbose) log << "volume " << v + 1 << ": " << name << "\n";
      files.push_back(std::make_unique<OutputFile>());
      OutputFile& out = *files.back();
      if (!out.Create(name, error)) return false;
      // The volume CRC covers the marker, the main header, block headers and data, but neither the
      // stub, which is written directly, nor the end block.
      uint32_t volumeCrc = 0xFFFFFFFF;
      auto emit = [&](const void* data, size_t n) {
        volumeCrc = Crc32Update(volumeCrc, data, n);
        out.Write(data, n);
      };
      // Copies (or, without write, only checksums) part of the source.
      auto copy = [&](uint64_t pos, uint64_t size, bool write) {
        uint32_t crc = 0xFFFFFFFF;
        while (size > 0) {
          size_t n = size_t(std::min<uint64_t>(size, sizeof(buffer)));
          single.ReadAt(pos, buffer, n);
          crc = Crc32Update(crc, buffer, n);
          if (write) emit(buffer, n);
          pos += n;
          size -= n;
        }
        return ~crc;
      };
      if (v == 0 && stubSize > 0) {
        for (uint64_t at = 0; at < stubSize;) {
          size_t n = size_t(std::min<uint64_t>(stubSize - at, sizeof(buffer)));
          single.ReadAt(at, buffer, n);
          out.Write(buffer, n);
          at += n;
        }
      }
      emit(kArchiveMarker, 7);
      emit(mainHeader.data(), mainHeader.size());
      for (const VolumePiece& piece : plan[v]) {
        const SplitBlock& b = blocks[piece.block];
        Bytes header = b.header;
        if (piece.partFlags != 0) {
          // A part that continues carries the CRC of its own packed data.
          uint32_t partCrc = 0;
          bool continues = piece.partFlags & kContinuesInNext;
          // The CRC has to be in the header before the data is written, so a continuing part's
          // data is read twice: once here only for its CRC, then again to copy it.
          if (continues) partCrc = copy(b.dataPos + piece.offset, piece.size, false);
          header = PatchHeader(b.header, piece.partFlags, piece.size, continues ? &partCrc : nullptr);
        }
        emit(header.data(), header.size());
        copy(b.dataPos + piece.offset, piece.size, true);
      }
      // Only the last planned volume lacks the next-volume flag; numbers start at 0.
      Bytes end = BuildVolumeEnd(v + 1 == plan.size(), ~volumeCrc, uint32_t(v));
      out.Write(end);
      if (!out.Finish(v == 0 && settings.sfx, error)) return false;
    }
  } catch (const OutputFile::WriteFailure& f) {
    *error = f.message;
    return false;
  }
  // Publishing begins only after every volume was finished, and it stops at the first failure.
  for (auto& f : files)
    if (!f->Publish(error)) return false;
  return true;
}

}  // namespace vekpack
