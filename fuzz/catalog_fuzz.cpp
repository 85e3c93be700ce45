// The message catalogue. The first byte picks the path:
//   even: the rest is the program's own file (on the file system in
//         memory): the marker search over its chunks, the read and the
//         decoding of the block;
//   odd:  the rest is a block that is decoded, after which the first line
//         keys are set to the keys of the texts looked up below, so that
//         the lookup finds entries and the cut of their translations runs
//         on arbitrary lines.
// Then every text is translated (also in place), and the scale and reading
// direction entries are read. Aborts when a translation does not fit its
// 256-byte buffer or the decoded block grows.
// fuzz-core: memory
// fuzz-flags: -max_len=20000
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/memory/memory_fs.h"
#include "platform/types.h"
#include "report/catalog.h"

namespace {

struct Lookup {
  char kind;
  const char* context;
  const char* text;
};
const Lookup kLookups[] = {
    {'s', nullptr, "CRC failed in %s"},  {'s', nullptr, ""},           {'$', "STARTDLG", ""},
    {'$', "LTR", "LTR"},                 {'$', "STARTDLG", "Install"}, {'$', "REPLACEDLG", "&Yes"},
    {'s', nullptr, "Extracting %s"},     {'$', nullptr, "Cancel"},
};

void TranslateAll() {
  for (const Lookup& lookup : kLookups) {
    char out[kMessageSize];
    memset(out, 'x', sizeof(out));
    Translate(lookup.kind, lookup.context, lookup.text, out);
    if (memchr(out, 0, sizeof(out)) == nullptr) fuzz::Fail("catalog_fuzz", "translation without its end");
    char inPlace[kMessageSize];
    StrCopyBounded(inPlace, lookup.text, sizeof(inPlace));
    Translate(lookup.kind, lookup.context, inPlace, inPlace);
    if (strcmp(inPlace, out) != 0) fuzz::Fail("catalog_fuzz", "in place differs");
  }
  int32_t horizontal, vertical;
  DialogScale("STARTDLG", &horizontal, &vertical);
  if (horizontal < 0 || vertical < 0) fuzz::Fail("catalog_fuzz", "negative scale");
  CatalogAsksRightToLeft();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool block = data[0] & 1;
  data++;
  size--;
  if (!block) {
    MemoryFsReset(MemoryFsLimits());
    if (!MemoryFsPut("/setup.exe", data, size)) fuzz::Fail("catalog_fuzz", "cannot store the input");
    LoadCatalog("/setup.exe");
    if (catalog.catalogText != nullptr &&
        (catalog.catalogLength < 0 || catalog.catalogLength > kCatalogReadSize ||
         catalog.catalogText[catalog.catalogLength] != 0)) {
      fuzz::Fail("catalog_fuzz", "decoded block out of its bounds");
    }
  } else {
    // Exactly the input's size plus the end, so that a read past it shows.
    char* text = static_cast<char*>(MemAlloc(size + 1));
    memcpy(text, data, size);
    text[size] = 0;
    int32_t length = DecodeCatalog(text, int32_t(size));
    if (length < 0 || size_t(length) > size) fuzz::Fail("catalog_fuzz", "decoding grew the block");
    // The first lines get the keys of the lookups.
    size_t line = 0;
    for (int32_t i = 0; i < length && line < sizeof(kLookups) / sizeof(kLookups[0]);) {
      int32_t end = i;
      while (end < length && text[end] != kCatalogSeparator) end++;
      if (end - i >= 8) {
        char key[9];
        CatalogKey(kLookups[line].kind, kLookups[line].context, kLookups[line].text, key);
        memcpy(text + i, key, 8);
        line++;
      }
      i = end + 1;
    }
    SetCatalog(text, length);
  }
  TranslateAll();
  SetCatalog(nullptr, 0);
  return 0;
}
