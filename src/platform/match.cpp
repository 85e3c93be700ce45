// Wildcard matching of names and the selection of archive paths by masks.
#include <cstring>

#include "platform/os.h"
#include "platform/paths.h"

namespace {

unsigned char Upper(char c) { return OsCharUpper(static_cast<unsigned char>(c)); }

}  // namespace

bool MatchWildcard(const char* mask, const char* name) {
  for (;;) {
    unsigned char m = Upper(*mask++);
    unsigned char n = Upper(*name);
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      name++;
      continue;
    }
    if (m == '*') {
      if (*mask == 0) return true;
      if (*mask == '.') {
        // "*.*" is any name, also one without a dot.
        if (strcmp(mask, ".*") == 0) return true;
        const char* dot = strchr(name, '.');
        // "*." is a name without an extension.
        if (strcmp(mask, ".") == 0) return dot == nullptr || dot[1] == 0;
        if (dot != nullptr) {
          name = dot;
          if (strpbrk(mask + 1, "*?") == nullptr && strchr(dot + 1, '.') == nullptr)
            return CompareNoCase(mask + 1, dot + 1) == 0;
        }
      }
      for (; *name != 0; name++)
        if (MatchWildcard(mask, name)) return true;
      return false;
    }
    if (m == n) {
      name++;
      continue;
    }
    // A mask ending in "." or ".*" also matches the name without extension.
    if (m == '.' && n == 0) return MatchWildcard(mask, name);
    return false;
  }
}

bool MatchMask(const char* mask, const char* name) {
  size_t maskLength = strlen(mask);
  // A folder mask selects everything below it.
  if (CompareNoCaseN(name, mask, int(maskLength)) == 0 && strlen(name) >= maskLength &&
      (name[maskLength] == 0 || IsPathSeparator(name[maskLength])))
    return true;
  char maskFolder[kNameSize], nameFolder[kNameSize];
  FolderPart(mask, maskFolder);
  FolderPart(name, nameFolder);
  if (CompareNoCase(mask, nameFolder) == 0) return true;
  if (strpbrk(maskFolder, "*?") != nullptr) return MatchWildcard(mask, name);
  if (strpbrk(mask, "*?") != nullptr) {
    // The mask's folder and every folder below it.
    size_t folderLength = strlen(maskFolder);
    if (folderLength != 0 && CompareNoCaseN(nameFolder, maskFolder, int(folderLength)) != 0) return false;
  } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  // The system's own scratch files are never selected.
  if (CompareNoCaseN(NamePart(name), "__vek_", 6) == 0) return false;
  return MatchWildcard(NamePart(mask), NamePart(name));
}
