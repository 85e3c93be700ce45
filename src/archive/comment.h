#pragma once
// The archive comment (a "CMT" sub-block after the main header) and the
// unpacking of sub-block data in general.
#include "platform/text.h"

class ArchiveReader;
class FileHandle;

// Fills text with the comment's narrow text (no terminator). False when the
// archive has none or it cannot be read. The reader must have passed
// ProbeArchive; its file position is unchanged afterwards.
bool LoadArchiveComment(ArchiveReader& reader, GrowArray<uint8_t>& text);

// Unpacks the comment sub-block just read into text, converting UTF-16 to
// the ANSI code page; returns the resulting length (0 on failure).
int32_t ReadCommentText(ArchiveReader& reader, GrowArray<uint8_t>& text);

// Unpacks the data of the sub-block just read (reader.subEntry) into bytes,
// or into file when one is given, checking the header and data CRCs.
bool UnpackSubBlock(ArchiveReader& reader, GrowArray<uint8_t>* bytes, FileHandle* file);
