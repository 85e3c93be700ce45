#pragma once
// The message catalogue: an optional block of translations in the program's
// own file, between the program and the appended archive. It translates the
// string-table messages and the dialog texts, may scale each dialog and may
// turn every dialog to right-to-left layout.
#include "platform/types.h"

struct MessageCatalog {
  char* catalogText = nullptr;  // decoded block, NUL-terminated; null without one
  int32_t catalogLength = 0;
  bool rightToLeft = false;
};
extern MessageCatalog catalog;

constexpr int32_t kCatalogReadSize = 65536;
constexpr int32_t kCatalogBufferSize = kCatalogReadSize + 1024;
constexpr char kCatalogSeparator = 0x0C;

// Looks at every position of a chunk from its start up to 16 bytes before
// its end: answers 1 with *position set for the catalogue's marker, -1 for
// the archive's marker (the search ends without a catalogue), 0 for neither.
int FindCatalogMark(const uint8_t* chunk, int32_t length, int32_t* position);

// Decodes the block in place up to its first NUL or length bytes: escapes,
// and line ends into separator bytes. Answers the decoded length.
int32_t DecodeCatalog(char* text, int32_t length);

// The key of a text: CRC-32 of kind, context and source as "%08x".
void CatalogKey(char kind, const char* context, const char* src, char key[9]);

// Finds, reads and decodes the catalogue of the program's file.
void LoadCatalog(const char* path);
// Takes a decoded block of `length` bytes (the buffer becomes the
// catalogue's, or is freed with it); null removes the catalogue.
void SetCatalog(char* block, int32_t length);

// Writes the translation of src (or src itself) into dst (at least 256
// bytes; dst may be src). kind is 's' or '$'; context may be null.
void Translate(char kind, const char* context, const char* src, char* dst);

// The scale entry of a dialog: answers whether it is scaled, with the
// horizontal and vertical factors in percent.
bool DialogScale(const char* dialogName, int32_t* horizontal, int32_t* vertical);
// Reads "H*V" as a scale entry (digits only; none give 0). Answers false
// when the text has no "*" (both factors stay 100).
bool ParseScale(const char* text, int32_t* horizontal, int32_t* vertical);

// The catalogue's own answer to the reading-direction question.
bool CatalogAsksRightToLeft();
