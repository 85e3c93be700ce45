#pragma once
// The metadata of an extracted file or folder beyond its content: the
// security and stream sub-blocks that follow an entry. (Attributes of
// entries from other systems: NormaliseAttributes in archive/file_entry.h.)
#include "platform/types.h"

class ArchiveReader;
struct ExtractionCommand;

// Applies reader->subEntry to the output name/wideName (wideName may be null
// or empty).
void ApplySubBlock(ExtractionCommand* command, ArchiveReader* reader, const char* name, const wchar16* wideName);
