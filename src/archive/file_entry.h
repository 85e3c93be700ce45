#pragma once
// The shared layout of file and sub-block headers.
#include "archive/block_header.h"

class HeaderBuffer;

// Decodes the fields after the 7-byte base of a file or sub-block header
// (entry already holds the base). A damaged header is reported and still
// filled in: false when its CRC does not match.
bool ReadFileEntry(HeaderBuffer& header, FileEntry& entry);

// Entries from systems without DOS attributes (hostSystem 3 and above) get
// the plain folder or file attribute.
void NormaliseAttributes(FileEntry* entry);
