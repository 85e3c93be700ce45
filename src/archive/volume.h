#pragma once
// Multi-volume archives: the names of further volumes and the switch from
// one volume to the next in the same reader.
#include "platform/types.h"

class ArchiveReader;

// Where the packed data of an entry read across volumes stands; the switch
// to the next volume moves it to the entry's part there.
struct PackedPosition {
  uint64_t packedRemaining;
  bool continuesInNext;
  int64_t packedRead;
  uint32_t packedCrc;     // of the current part, when it continues
  int64_t volumeLength;
};

// Changes name (a buffer of kNameSize bytes) in place into the name of the
// next volume. False, with name unchanged, when the result would not fit.
bool StepVolumeName(char* name, bool oldNaming);

// Index of the character of the volume number that is incremented first.
size_t FindVolumeNumber(const char* name);

// Closes the current volume and opens the next one in reader; pipe is the
// position of an entry read across the boundary, or null. On failure the
// reader is back on the previous volume at its previous position.
bool NextVolume(ArchiveReader* reader, PackedPosition* pipe);
