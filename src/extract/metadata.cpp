#include "extract/metadata.h"

void ApplySubBlock(ExtractionCommand* command, ArchiveReader* reader, const char* name, const wchar16* wideName) {
  // Security descriptors ("ACL") and alternate streams ("STM") are applied
  // here; until they are supported every sub-block is passed over, which
  // leaves the extracted file as it is.
  (void)command;
  (void)reader;
  (void)name;
  (void)wideName;
}
