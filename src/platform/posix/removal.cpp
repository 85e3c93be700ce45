// POSIX backend: removal of folder trees.
#include "platform/removal.h"

#include <ftw.h>
#include <cstdio>

#include "platform/posix/native_name.h"

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return remove(path) == 0 ? 0 : 0; }

}  // namespace

bool DeleteTree(const char* name) {
  char native[kNativeNameSize];
  if (!NativeName(name, nullptr, native)) return false;
  // FTW_DEPTH visits a folder's contents before the folder, so each folder is empty when removed;
  // FTW_PHYS removes links instead of following them.
  nftw(native, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  struct stat st;
  // Success means the root name is gone.
  return lstat(native, &st) != 0;
}

bool DeleteAtRestart(const char* name) {
  (void)name;
  return false;
}
