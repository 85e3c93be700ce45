#pragma once
// The last check on an output name before anything is created: names come
// from the archive (or a rename answer) and must stay below the current
// directory whatever the name sanitiser let through.
#include "platform/types.h"

bool IsSafeOutputName(const char* name);
bool IsSafeOutputNameW(const wchar16* name);
