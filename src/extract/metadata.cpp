#include "extract/metadata.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive/file_entry.h"
#include "extract/extractor.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/nt_security.h"
#include "platform/text.h"
#include "report/errors.h"

PrivilegeState privilegeState;

void EnablePrivileges() {
  if (privilegeState.tried) return;
  privilegeState.tried = true;
  NtSecurityCalls& calls = NtSecurity();
  intptr_t token = 0;
  if (!calls.OpenAdjustToken(&token)) return;
  // Setting the auditing part (the system access list) needs this one;
  // without it the rest of the descriptor is still set.
  if (calls.EnablePrivilege(token, "SeSecurityPrivilege")) privilegeState.canSetAuditing = true;
  // Lets the owner be set to another account; the result does not matter.
  calls.EnablePrivilege(token, "SeRestorePrivilege");
  calls.CloseToken(token);
}

namespace {

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

}  // namespace

bool IsWellFormedSecurityDescriptor(const uint8_t* sd, size_t size) {
  constexpr uint32_t kSelfRelative = 0x8000;
  if (size < 20 || sd[0] != 1 || (Get16(sd + 2) & kSelfRelative) == 0) return false;
  // Owner and group are security identifiers, the two access lists carry
  // their own size; each must lie wholly inside the bytes held.
  for (int part = 0; part < 4; part++) {
    uint32_t at = Get32(sd + 4 + 4 * part);
    if (at == 0) continue;
    if (at < 20 || at >= size) return false;
    size_t left = size - at;
    size_t need;
    if (part < 2) {
      if (left < 8) return false;
      need = 8 + 4 * size_t(sd[at + 1]);
    } else {
      if (left < 8) return false;
      need = Get16(sd + at + 2);
      if (need < 8) return false;
    }
    if (need > left) return false;
  }
  return true;
}

void ApplySecurity(ArchiveReader* reader, const char* name, const wchar16* wideName) {
  NtSecurityCalls& calls = NtSecurity();
  if (!calls.NtFamily()) return;
  GrowArray<uint8_t> descriptor;
  if (!UnpackSubBlock(*reader, &descriptor, nullptr)) return;
  EnablePrivileges();
  uint32_t information = kOwnerSecurityInformation | kGroupSecurityInformation | kDaclSecurityInformation;
  if (privilegeState.canSetAuditing) information |= kSaclSecurityInformation;
  // The system reads the descriptor by the offsets inside it: one whose
  // parts lie outside its bytes is not handed on.
  bool set = IsWellFormedSecurityDescriptor(descriptor.items, size_t(descriptor.count)) &&
             calls.SetFileSecurity(name, wideName, information, descriptor.items);
  if (!set) {
    ReportError(LoadMessage(MsgSecurityNotSet), name);
    SetExitCode(Warning);
  }
}

void ApplyStream(ArchiveReader* reader, const char* name, const wchar16* wideName) {
  if (!NtSecurity().NtFamily()) return;
  // One unit more than the names elsewhere, so that an overlong result is
  // seen rather than cut.
  wchar16 path[kNameSize + 1];
  if (wideName != nullptr && wideName[0] != 0) {
    WideCopyN(path, wideName, kNameSize - 1);
    path[kNameSize - 1] = 0;
  } else if (!NarrowToWide(name, path, kNameSize)) {
    path[0] = 0;
  }
  size_t length = WideLength(path);
  if (length == 1) {
    // "A:stream" would name a drive.
    path[3] = 0;
    path[2] = path[0];
    path[0] = '.';
    path[1] = '\\';
    length = 3;
  }
  const FileEntry& sub = reader->subEntry;
  const size_t units = size_t(sub.extraData.count) / 2;
  // The stream's name must fit the file names' buffers whole.
  if (length + units >= size_t(kNameSize)) {
    SetExitCode(CrcError);
    return;
  }
  for (size_t i = 0; i < units; i++) {
    wchar16 unit = wchar16(sub.extraData[int32_t(2 * i)] | sub.extraData[int32_t(2 * i + 1)] << 8);
    if (unit == 0) break;
    path[length++] = unit;
  }
  path[length] = 0;

  FoundEntry found;
  const bool existed = LookUpOne(name, wideName, &found);
  const bool readOnly = existed && (found.attributes & kAttrReadOnly) != 0;
  if (readOnly) SetAttributes(name, wideName, found.attributes & ~kAttrReadOnly);

  char narrowPath[kNameSize];
  if (!WideToNarrow(path, narrowPath, sizeof(narrowPath))) narrowPath[0] = 0;
  {
    FileHandle stream;
    if (stream.CreateOrReport(narrowPath, path) && UnpackSubBlock(*reader, nullptr, &stream)) stream.Close();
    // A stream that was not completed is deleted as stream ends.
  }
  if (existed) {
    // Writing a stream changes the file's times.
    FileHandle file;
    if (file.Open(name, wideName, true, true)) {
      file.SetTimes(&found.mtime, &found.ctime, &found.atime);
      file.Close();
    }
  }
  if (readOnly) SetAttributes(name, wideName, found.attributes);
}

void ApplySubBlock(ExtractionCommand* command, ArchiveReader* reader, const char* name, const wchar16* wideName) {
  const char* type = reader->subEntry.name;
  if (strcmp(type, "ACL") == 0) {
    if (command->restoreSecurity) ApplySecurity(reader, name, wideName);
  } else if (strcmp(type, "STM") == 0) {
    ApplyStream(reader, name, wideName);
  }
}
