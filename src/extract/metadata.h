#pragma once
// The metadata of an extracted file or folder beyond its content: attributes
// of entries stored on other systems, and the security and stream
// sub-blocks that follow an entry.
#include "platform/types.h"

class ArchiveReader;
struct ExtractionCommand;
struct FileEntry;

// Entries from systems without DOS attributes (hostSystem 3 and above) get
// the plain folder or file attribute.
void NormaliseAttributes(FileEntry* entry);

// Applies reader->subEntry to the output name/wideName (wideName may be null
// or empty).
void ApplySubBlock(ExtractionCommand* command, ArchiveReader* reader, const char* name, const wchar16* wideName);
