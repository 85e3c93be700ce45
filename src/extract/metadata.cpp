#include "extract/metadata.h"

#include "archive/archive_reader.h"
#include "platform/file_system.h"

void NormaliseAttributes(FileEntry* entry) {
  if (entry->hostSystem >= 3) entry->attributes = ArchiveReader::IsDirectory(*entry) ? kAttrDirectory : kAttrArchive;
}

void ApplySubBlock(ExtractionCommand* command, ArchiveReader* reader, const char* name, const wchar16* wideName) {
  // Security descriptors ("ACL") and alternate streams ("STM") are applied
  // here; until they are supported every sub-block is passed over, which
  // leaves the extracted file as it is.
  (void)command;
  (void)reader;
  (void)name;
  (void)wideName;
}
