// Folder creation, attributes and deletion by name.
#include <cstring>

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// The name to hand to the narrow call when only a wide one was given.
const char* NarrowFor(const char* name, const wchar16* wideName, char* scratch) {
  // A given narrow name is used as is. Otherwise the wide one is converted, and the result is
  // empty when neither is given or conversion fails.
  if (name != nullptr) return name;
  scratch[0] = 0;
  if (wideName != nullptr && !WideToNarrow(wideName, scratch, kNameSize)) scratch[0] = 0;
  return scratch;
}

}  // namespace

int CreateDir(const char* name, const wchar16* wideName, uint32_t attributes) {
  char scratch[kNameSize];
  // The wide call is used only when UseWideName accepts the wide name, and the narrow call
  // otherwise.
  int result = UseWideName(wideName) ? OsCreateDir(nullptr, wideName) : OsCreateDir(NarrowFor(name, wideName, scratch), nullptr);
  // Attributes are set only when OsCreateDir answers 0. They are set by the caller's own names, so
  // SetAttributes picks the same form again.
  if (result == 0) SetAttributes(name, wideName, attributes);
  return result;
}

void MakeFolderTree(const char* name, const wchar16* wideName, bool skipLast) {
  // Each folder above is tried in turn; one that exists simply fails.
  // Both separators split, so that forward-slash paths get their folders too.
  if (UseWideName(wideName)) {
    wchar16 part[kNameSize];
    char narrow[kNameSize];
    size_t i = 0;
    // The walk stops at the terminator or after kNameSize units. At each separator the part before
    // it is made into a folder, so a/b/c.txt tries a and then a/b.
    for (; wideName[i] != 0 && i < size_t(kNameSize); i++) {
      if (IsPathSeparator(wideName[i])) {
        memcpy(part, wideName, i * sizeof(wchar16));
        part[i] = 0;
        // The narrow form goes along so that CreateDir has both names. If conversion fails it
        // stays empty, and the wide name is still used.
        if (!WideToNarrow(part, narrow, sizeof(narrow))) narrow[0] = 0;
        CreateDir(narrow, part, 0);
      }
    }
    // The whole name becomes a folder too, unless skipLast is set or it ends in a separator, in
    // which case the loop already created it.
    if (!skipLast && i > 0 && !IsPathSeparator(wideName[i - 1])) CreateDir(name, wideName, 0);
    return;
  }
  char scratch[kNameSize];
  const char* narrow = NarrowFor(name, wideName, scratch);
  char part[kNameSize];
  const char* p = narrow;
  // The narrow path is walked by NextChar, bounded by kNameSize bytes, and each separator's prefix
  // is handled the same way as in the wide walk.
  for (; *p != 0 && p - narrow < kNameSize; p = NextChar(p)) {
    if (IsPathSeparator(*p)) {
      size_t n = size_t(p - narrow);
      memcpy(part, narrow, n);
      part[n] = 0;
      CreateDir(part, nullptr, 0);
    }
  }
  // Checking the last character keeps a path ending in a separator from being created a second
  // time.
  if (!skipLast && p != narrow && !IsPathSeparator(*LastCharPos(narrow))) CreateDir(narrow, nullptr, 0);
}

uint32_t GetAttributes(const char* name, const wchar16* wideName) {
  char scratch[kNameSize];
  return UseWideName(wideName) ? OsGetAttributes(nullptr, wideName) : OsGetAttributes(NarrowFor(name, wideName, scratch), nullptr);
}

bool NameExists(const char* name, const wchar16* wideName) {
  // Only the kInvalidAttributes answer means absence, so any readable attributes, even 0, mean the
  // name exists.
  return GetAttributes(name, wideName) != kInvalidAttributes;
}

bool SetAttributes(const char* name, const wchar16* wideName, uint32_t attributes) {
  char scratch[kNameSize];
  return UseWideName(wideName) ? OsSetAttributes(nullptr, wideName, attributes)
                               : OsSetAttributes(NarrowFor(name, wideName, scratch), nullptr, attributes);
}

bool DeleteByName(const char* name, const wchar16* wideName) {
  char scratch[kNameSize];
  return UseWideName(wideName) ? OsDeleteFile(nullptr, wideName) : OsDeleteFile(NarrowFor(name, wideName, scratch), nullptr);
}

bool RenameFile(const char* from, const char* to) { return OsRenameFile(from, to); }

void SetFolderTimes(const char* name, const DateTime* mtime, const DateTime* ctime, const DateTime* atime) {
  // A null time or one with year 0 is passed as null and left unchanged.
  if (!OsCanSetFolderTimes()) return;
  bool haveModified = mtime != nullptr && mtime->year != 0;
  bool haveCreated = ctime != nullptr && ctime->year != 0;
  bool haveAccessed = atime != nullptr && atime->year != 0;
  uint32_t attributes = GetAttributes(name, nullptr);
  // A read-only folder has its attributes cleared for the time change, and the saved attributes
  // are put back afterwards.
  bool cleared = attributes != kInvalidAttributes && (attributes & kAttrReadOnly) != 0;
  if (cleared) ClearAttributes(name, nullptr);
  FileTime modified = haveModified ? DateTimeToFileTime(*mtime) : 0;
  FileTime created = haveCreated ? DateTimeToFileTime(*ctime) : 0;
  FileTime accessed = haveAccessed ? DateTimeToFileTime(*atime) : 0;
  OsSetTimesByName(name, haveCreated ? &created : nullptr, haveAccessed ? &accessed : nullptr,
                   haveModified ? &modified : nullptr);
  if (cleared) SetAttributes(name, nullptr, attributes);
}
