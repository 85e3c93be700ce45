#pragma once
// Entry names: the narrow (OEM) and UTF-16 forms stored in a file header's
// name field, and the safe names an entry is extracted under.
#include "archive/block_header.h"

// Decodes the compact Unicode form that follows the narrow name and its
// zero byte in the name field. encoded points into the field; the field
// ends where the encoded part ends. Writes at most capacity units, always
// terminated; a command whose bytes lie beyond the field ends the name.
void DecodeEncodedName(const char* field, const char* encoded, int32_t encodedLength, wchar16* wideOut,
                       int32_t capacity);

// Fills entry.name and entry.wideName from the name field (at most its
// first 4095 bytes, terminated there) and clears the Unicode flag when no
// wide name results. entry.name already holds the field's narrow string.
void DecodeName(FileEntry& entry, const char* field);

// Forward slashes become backslashes in both names (never the second byte
// of a double-byte character).
void NormaliseSeparators(FileEntry& entry);

// The names under which an entry is created below the destination: turns
// entry.name into ANSI in place, then gives the sanitised narrow name and
// the sanitised wide name (empty without a Unicode form). Both outputs
// hold kNameSize elements.
void ExtractionNames(FileEntry& entry, char* narrowName, wchar16* wideName);
