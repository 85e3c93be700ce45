#pragma once
// Multi-volume archives: the names of further volumes and the switch from
// one volume to the next in the same reader.
#include "platform/types.h"

class ArchiveReader;
class DataPipe;

// Changes name (a buffer of kNameSize bytes) in place into the name of the
// next volume. False, with name unchanged, when the result would not fit.
bool StepVolumeName(char* name, bool oldNaming);

// Index of the character of the volume number that is incremented first.
size_t FindVolumeNumber(const char* name);

// Closes the current volume and opens the next one in reader; pipe is the
// DataPipe of an entry read across the boundary, or null. On failure the
// reader is back on the previous volume at its previous position.
bool NextVolume(ArchiveReader* reader, DataPipe* pipe);
