#pragma once
// The metadata of an extracted file or folder beyond its content: the
// security and stream sub-blocks that follow an entry. (Attributes of
// entries from other systems: NormaliseAttributes in archive/file_entry.h.)
#include "platform/types.h"

class ArchiveReader;
struct ExtractionCommand;

// Applies reader->subEntry to the output name/wideName (wideName may be null
// or empty): "ACL" as the file's security, "STM" as one of its alternate
// streams; other sub-blocks are passed over. Both only on the NT family.
void ApplySubBlock(ExtractionCommand* command, ArchiveReader* reader, const char* name, const wchar16* wideName);
void ApplySecurity(ArchiveReader* reader, const char* name, const wchar16* wideName);
void ApplyStream(ArchiveReader* reader, const char* name, const wchar16* wideName);

// The privileges are asked for once per process.
struct PrivilegeState {
  bool tried = false;
  bool canSetAuditing = false;  // the system access list may be set
};
extern PrivilegeState privilegeState;
void EnablePrivileges();

// Whether the self-relative security descriptor's parts (owner, group and
// the two access lists) lie within its size bytes.
bool IsWellFormedSecurityDescriptor(const uint8_t* descriptor, size_t size);
