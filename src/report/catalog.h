#pragma once
// Translation of messages and dialog texts through the optional message
// catalogue in the program's own file.
#include "platform/types.h"

// Writes the translation of src (or src itself) into dst (at least 256
// bytes; dst may be src). kind is 's' or '$'; context may be null.
void Translate(char kind, const char* context, const char* src, char* dst);
