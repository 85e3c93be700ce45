/*
 * Finds an optional translation block inside the program's own file, decodes it and answers
 * lookups from it. LoadCatalog scans the file in overlapping chunks until it meets the catalogue
 * marker, or stops at the archive marker. It then reads up to kCatalogReadSize bytes from the
 * marker into a heap block, decodes it in place and hands it to SetCatalog, which owns the block
 * from then on. Translate hashes kind, context and source into an eight-hex-digit key and looks
 * for a line of the form key="text". Until a block is installed, every lookup returns its source
 * unchanged. DialogScale and CatalogAsksRightToLeft are '$' lookups whose answers are then parsed.
 */
#include "report/catalog.h"

#include <cstring>

#include "platform/crc32.h"
#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/text.h"

MessageCatalog catalog;

namespace {

constexpr int32_t kChunkSize = 8192;
// Each chunk starts 16 bytes before the previous one ended, so a marker that straddles a chunk
// boundary still lies whole inside the next chunk.
constexpr int32_t kChunkOverlap = 16;
// Bounds the search: 64 chunks advancing 8176 bytes each cover about the first 523,264 bytes of
// the file.
constexpr int kMaxChunks = 64;

// Neither marker is kept whole in the program's own data, so that the
// search never stops at these constants: the first two bytes of each are
// compared on their own.
const char kCatalogMarkTail[] = "*messages***";  // after "**"; 11 bytes compared
const uint8_t kArchiveMarkTail[] = {'k', '!', 0x1A, 0x07};  // after "Ve"


}  // namespace

int FindCatalogMark(const uint8_t* chunk, int32_t length, int32_t* position) {
  // Stopping 16 bytes before the end keeps the 13-byte catalogue test and the 6-byte archive test
  // inside the chunk.
  for (int32_t i = 0; i <= length - kChunkOverlap; i++) {
    const uint8_t* p = chunk + i;
    if (p[0] == '*' && p[1] == '*' && memcmp(p + 2, kCatalogMarkTail, 11) == 0) {
      *position = i;
      return 1;
    }
    if (p[0] == 'V' && p[1] == 'e' && memcmp(p + 2, kArchiveMarkTail, 4) == 0) return -1;
  }
  return 0;
}

// Decoding in place works because out never passes in. An unknown escape such as "\q" keeps its
// backslash, and the next pass copies the 'q'.
int32_t DecodeCatalog(char* text, int32_t length) {
  int32_t in = 0, out = 0;
  while (in < length && text[in] != 0) {
    char c = text[in++];
    if (c == '\\' && in < length) {
      char e = text[in];
      char decoded = 0;
      switch (e) {
        case 'r': decoded = '\r'; break;
        case 'n': decoded = '\n'; break;
        case 't': decoded = '\t'; break;
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
      }
      if (decoded != 0) {
        text[out++] = decoded;
        in++;
        continue;
      }
    } else if (c == '\r' || c == '\n') {
      c = kCatalogSeparator;
    }
    text[out++] = c;
  }
  // When nothing shrank, the NUL that LoadCatalog put at block[got] still ends the text.
  if (out < length) text[out] = 0;
  return out;
}

// The key is eight lowercase hex digits plus a NUL. A null context adds nothing to the CRC.
void CatalogKey(char kind, const char* context, const char* src, char key[9]) {
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &kind, 1);
  if (context != nullptr) crc = Crc32Update(crc, context, strlen(context));
  crc = Crc32Update(crc, src, strlen(src));
  Format(key, 9, "%08x", ~crc);
}

void SetCatalog(char* block, int32_t length) {
  MemFree(catalog.catalogText);
  catalog.catalogText = block;
  catalog.catalogLength = block != nullptr ? length : 0;
}

// With reportErrors off, a missing or unreadable file only means there is no catalogue.
void LoadCatalog(const char* path) {
  FileHandle file;
  file.reportErrors = false;
  if (!file.Open(path, nullptr)) return;
  static uint8_t chunk[kChunkSize];
  int64_t chunkStart = 0;
  int64_t markerPos = -1;
  for (int n = 0; n < kMaxChunks && markerPos < 0; n++) {
    if (!file.TrySeek(chunkStart, SeekStart)) break;
    int32_t got = file.Read(chunk, kChunkSize);
    // A read shorter than the overlap cannot hold a whole marker, so the search ends.
    if (got < kChunkOverlap) break;
    int32_t at = 0;
    int found = FindCatalogMark(chunk, got, &at);
    if (found < 0) break;
    if (found > 0) markerPos = chunkStart + at;
    // For example, the first chunk covers 0..8191 and the next starts at 8176.
    chunkStart += got - kChunkOverlap;
  }
  if (markerPos < 0) return;
  // The spare 1024 bytes leave room for the NUL at block[got], since got is at most 65536.
  char* block = static_cast<char*>(MemAlloc(kCatalogBufferSize));
  if (block == nullptr) return;
  int32_t got = 0;
  // The read starts at the marker, so the marker becomes part of the block's first line, which
  // matches no key.
  if (file.TrySeek(markerPos, SeekStart)) got = file.Read(block, kCatalogReadSize);
  if (got < 0) got = 0;
  block[got] = 0;
  SetCatalog(block, DecodeCatalog(block, got));
  file.Close();
}

void Translate(char kind, const char* context, const char* src, char* dst) {
  const char* text = catalog.catalogText;
  int32_t length = catalog.catalogLength;
  const char* entry = nullptr;
  if (text != nullptr) {
    char key[9];
    CatalogKey(kind, context, src, key);
    int32_t i = 0;
    while (i < length && entry == nullptr) {
      while (i < length && text[i] == kCatalogSeparator) i++;
      // An entry must be the key, '=', and '"' at the start of a line; the text begins after the
      // quote.
      if (i + 10 <= length && memcmp(text + i, key, 8) == 0 && text[i + 8] == '=' && text[i + 9] == '"') {
        entry = text + i + 10;
        break;
      }
      while (i < length && text[i] != kCatalogSeparator) i++;
    }
  }
  if (entry == nullptr) {
    // The copy is skipped when translating in place.
    if (dst != src) StrCopyBounded(dst, src, kMessageSize);
    return;
  }
  // Up to and including the line's separator, at most 255 characters; then
  // cut at the last double quote.
  const char* end = text + length;
  int32_t n = 0;
  while (n < kMessageSize - 1 && entry + n < end) {
    if (entry[n++] == kCatalogSeparator) break;
  }
  int32_t cut = n;
  // The text runs to the last quote within the copied span. For example, Hello" followed by a
  // separator gives n 7, cut 5, and so "Hello".
  for (int32_t k = n - 1; k >= 0; k--) {
    if (entry[k] == '"') {
      cut = k;
      break;
    }
  }
  memmove(dst, entry, cut);
  dst[cut] = 0;
}

bool ParseScale(const char* text, int32_t* horizontal, int32_t* vertical) {
  *horizontal = 100;
  *vertical = 100;
  const char* star = strchr(text, '*');
  if (star == nullptr) return false;
  auto number = [](const char* p) {
    int32_t v = 0;
    // Bounded, so that a long run of digits cannot overflow.
    for (int d = 0; *p >= '0' && *p <= '9' && d < 6; p++, d++) v = v * 10 + (*p - '0');
    return v;
  };
  *horizontal = number(text);
  *vertical = number(star + 1);
  return true;
}

// The scale entry is the '$' entry with this dialog as context and an empty source. ParseScale's
// own answer is ignored: the dialog counts as scaled when either factor differs from 100.
bool DialogScale(const char* dialogName, int32_t* horizontal, int32_t* vertical) {
  char entry[kMessageSize];
  Translate('$', dialogName, "", entry);
  ParseScale(entry, horizontal, vertical);
  return *horizontal != 100 || *vertical != 100;
}

// Right-to-left only when the '$' entry for "LTR" in context "LTR" reads exactly "RTL".
bool CatalogAsksRightToLeft() {
  char answer[kMessageSize];
  Translate('$', "LTR", "LTR", answer);
  return strcmp(answer, "RTL") == 0;
}
