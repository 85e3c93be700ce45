// POSIX backend: a registry in memory for the run, which is all the tests
// need from it.
#include "platform/registry.h"

#include <cstring>

#include "platform/paths.h"

namespace {

// One stored value; key, name and text each fit kNameSize bytes with their terminator.
struct Value {
  RegistryRoot root;
  char key[kNameSize];
  char name[kNameSize];
  char text[kNameSize];
};
// At most 32 values for the whole run; used only grows, since nothing removes a value.
constexpr int kValues = 32;
Value values[kValues];
int used = 0;

Value* Find(RegistryRoot root, const char* key, const char* name) {
  for (int i = 0; i < used; i++) {
    Value& v = values[i];
    // The root must match exactly, key and name without regard to case.
    if (v.root == root && CompareNoCase(v.key, key) == 0 && CompareNoCase(v.name, name) == 0) return &v;
  }
  return nullptr;
}

}  // namespace

bool RegistryReadText(RegistryRoot root, const char* key, const char* name, char* out, size_t size) {
  Value* v = Find(root, key, name);
  // Text that would not fit size with its terminator fails rather than coming back cut.
  if (v == nullptr || strlen(v->text) >= size) return false;
  strcpy(out, v->text);
  return true;
}

bool RegistryWriteText(RegistryRoot root, const char* key, const char* name, const char* text) {
  Value* v = Find(root, key, name);
  if (v == nullptr) {
    // A new slot needs a free entry and a key and name that fit; an overlong text is cut instead.
    if (used == kValues || strlen(key) >= size_t(kNameSize) || strlen(name) >= size_t(kNameSize)) return false;
    v = &values[used++];
    v->root = root;
    strcpy(v->key, key);
    strcpy(v->name, name);
  }
  StrCopyBounded(v->text, text, sizeof(v->text));
  return true;
}
