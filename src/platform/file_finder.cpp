// Folder listing and the lookup of one file.
#include <cstring>

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// Builds the entry from what the system found: the pattern's folder part
// followed by the found name. False when the full name would not fit.
bool FillEntry(const char* pattern, const wchar16* widePattern, const OsFindData& found, FoundEntry* data) {
  if (found.wide) {
    size_t folder = size_t(NamePartW(widePattern) - widePattern);
    size_t length = WideLength(found.wideName);
    // The terminator is counted here, so a full name with no room for its zero is refused, and
    // NextMatch moves on to the next match.
    if (folder + length >= size_t(kNameSize)) return false;
    memcpy(data->wideName, widePattern, folder * sizeof(wchar16));
    // The length + 1 bytes include the found name's terminator.
    memcpy(data->wideName + folder, found.wideName, (length + 1) * sizeof(wchar16));
    if (!WideToNarrow(data->wideName, data->name, kNameSize)) data->name[0] = 0;
  } else {
    size_t folder = size_t(NamePart(pattern) - pattern);
    size_t length = strlen(found.name);
    if (folder + length >= size_t(kNameSize)) return false;
    memcpy(data->name, pattern, folder);
    memcpy(data->name + folder, found.name, length + 1);
    if (!NarrowToWide(data->name, data->wideName, kNameSize)) data->wideName[0] = 0;
  }
  StrCopyBounded(data->shortName, found.shortName, kNameSize);
  data->size = found.size;
  data->attributes = found.attributes;
  data->creationFileTime = found.creationTime;
  data->accessFileTime = found.accessTime;
  data->writeFileTime = found.writeTime;
  FileTimeToDateTime(found.writeTime, &data->mtime);
  FileTimeToDateTime(found.creationTime, &data->ctime);
  FileTimeToDateTime(found.accessTime, &data->atime);
  data->dosTime = DateTimeToDos(data->mtime);
  // Plain names go by their ANSI form from here on.
  if (found.wide ? IsAsciiNameW(data->wideName) : IsAsciiName(data->name)) data->wideName[0] = 0;
  data->isDir = IsDirAttr(data->attributes);
  return true;
}

// Only the name part is compared, so dir/. and dir/.. count too, and NextMatch skips both.
bool IsDotEntry(const char* name) {
  const char* part = NamePart(name);
  return strcmp(part, ".") == 0 || strcmp(part, "..") == 0;
}

// The pattern for the call the wide-call rule picks, in both forms.
void PickPattern(const char* mask, const wchar16* wideMask, char* narrow, wchar16* wide) {
  // Both outputs start empty, so the form that is not used stays empty. On the NT family the wide
  // mask is preferred, and the narrow one is converted otherwise. Elsewhere the narrow mask is
  // preferred. A failed conversion leaves the chosen pattern empty.
  narrow[0] = 0;
  wide[0] = 0;
  if (NtMajorVersion() != 0) {
    if (wideMask != nullptr && wideMask[0] != 0) {
      // WideCopyN copies at most kNameSize - 1 units, and the explicit terminator covers a mask
      // that fills them all.
      WideCopyN(wide, wideMask, kNameSize - 1);
      wide[kNameSize - 1] = 0;
    } else if (mask != nullptr && !NarrowToWide(mask, wide, kNameSize)) {
      wide[0] = 0;
    }
  } else {
    if (mask != nullptr && mask[0] != 0) {
      StrCopyBounded(narrow, mask, kNameSize);
    } else if (wideMask != nullptr && !WideToNarrow(wideMask, narrow, kNameSize)) {
      narrow[0] = 0;
    }
  }
}

}  // namespace

// firstCall starts true, so the first NextMatch opens a search.
FileFinder::FileFinder() : firstCall(true), searchHandle(kInvalidHandle) {
  mask[0] = 0;
  wideMask[0] = 0;
}

FileFinder::~FileFinder() {
  if (searchHandle != kInvalidHandle) OsFindClose(searchHandle);
}

void FileFinder::SetPattern(const char* newMask) {
  StrCopyBounded(mask, newMask, kNameSize);
  // The wide mask is filled from the narrow one only while it is still empty, so a wide mask set
  // earlier is kept.
  if (wideMask[0] == 0 && !NarrowToWide(mask, wideMask, kNameSize)) wideMask[0] = 0;
  // The next NextMatch closes any running search and starts over with this pattern.
  firstCall = true;
}

bool FileFinder::NextMatch(FoundEntry* data) {
  if (mask[0] == 0) return false;
  char narrow[kNameSize];
  wchar16 wide[kNameSize];
  // The pattern is rebuilt on every call because FillEntry needs its folder part for each match.
  PickPattern(mask, wideMask, narrow, wide);
  bool useWide = NtMajorVersion() != 0;
  for (;;) {
    OsFindData found;
    bool ok;
    if (firstCall) {
      // A new pattern starts a new search; the old one is done with.
      if (searchHandle != kInvalidHandle) OsFindClose(searchHandle);
      searchHandle = useWide ? OsFindFirst(nullptr, wide, &found) : OsFindFirst(narrow, nullptr, &found);
      ok = searchHandle != kInvalidHandle;
    } else {
      ok = searchHandle != kInvalidHandle && OsFindNext(searchHandle, &found);
    }
    // A failed first or next call ends the listing, and the handle stays open until a new pattern
    // or the destructor closes it.
    if (!ok) return false;
    firstCall = false;
    // Matches whose full name does not fit, and the . and .. entries, are skipped by looping to
    // the next match.
    if (FillEntry(narrow, wide, found, data) && !IsDotEntry(data->name)) return true;
  }
}

// Wildcard names are refused, and the search is closed at once because only its first answer is
// used.
bool LookUpOne(const char* name, const wchar16* wideName, FoundEntry* data) {
  if (HasWildcards(name, wideName)) return false;
  char narrow[kNameSize];
  wchar16 wide[kNameSize];
  PickPattern(name, wideName, narrow, wide);
  bool useWide = NtMajorVersion() != 0;
  // A name that came out empty in the form to be used gives nothing to look up.
  if ((useWide ? wide[0] : narrow[0]) == 0) return false;
  OsFindData found;
  intptr_t search = useWide ? OsFindFirst(nullptr, wide, &found) : OsFindFirst(narrow, nullptr, &found);
  if (search == kInvalidHandle) return false;
  OsFindClose(search);
  return FillEntry(narrow, wide, found, data);
}
