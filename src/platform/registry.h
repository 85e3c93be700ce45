#pragma once
// Text values of the system registry. On POSIX a table in memory stands in
// for it, so that the code that remembers a choice can be tested there.
#include "platform/types.h"

enum class RegistryRoot { CurrentUser, LocalMachine };

// The value's text (NUL included) into out; false when the key or the value
// is missing or does not fit.
bool RegistryReadText(RegistryRoot root, const char* key, const char* name, char* out, size_t size);
// Creates the key when missing and sets the value (REG_SZ).
bool RegistryWriteText(RegistryRoot root, const char* key, const char* name, const char* text);
