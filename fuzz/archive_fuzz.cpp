// Arbitrary bytes as an archive file: the marker search, the main header,
// the walk over every block header (plain or, with a toy cipher standing in
// for the real one, encrypted), the entry names and their safe forms, and
// a stored comment. Aborts when a header walk stops moving forward or a
// name leaves its buffer or its safe form could climb out of the folder.
// fuzz-seeds: archives
// fuzz-core: memory
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/block_decryptor.h"
#include "archive/comment.h"
#include "archive/names.h"
#include "extract/extractor.h"
#include "fuzz_support.h"

namespace {

void Fail(const char* what) { fuzz::Fail("archive_fuzz", what); }

template <typename C>
void CheckSafe(const C* name) {
  size_t n = 0;
  while (n < kNameSize && name[n] != 0) n++;
  if (n == kNameSize) Fail("name not terminated");
  if (n > 0 && (name[0] == '\\' || name[0] == '/')) Fail("absolute name");
  if (n > 1 && name[1] == ':') Fail("name with a drive");
  if (n >= 3 && name[0] == '.' && name[1] == '.' && name[2] == '\\') Fail("name climbs out");
  for (size_t i = 0; i + 3 < n; i++) {
    if (name[i] == '\\' && name[i + 1] == '.' && name[i + 2] == '.' && name[i + 3] == '\\') Fail("name climbs out");
  }
}

void CheckEntry(FileEntry& entry) {
  if (memchr(entry.name, 0, kNameSize) == nullptr) Fail("narrow name not terminated");
  size_t w = 0;
  while (w < kNameSize && entry.wideName[w] != 0) w++;
  if (w == kNameSize) Fail("wide name not terminated");
  char narrow[kNameSize];
  wchar16 wide[kNameSize];
  ExtractionNames(entry, narrow, wide);
  CheckSafe(narrow);
  CheckSafe(wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput("archive.bin", data, size);

  SetBlockDecryptorMaker(fuzz::MakeXorDecryptor);
  ExtractionCommand command;
  strcpy(command.password, "fuzz");  // never prompt
  ArchiveReader reader(command.password);
  if (!reader.Open(path.c_str(), nullptr)) return 0;
  if (!reader.ProbeArchive(true) || !reader.IsOpen()) return 0;

  // The comment, when stored and of a sane size (its declared size is
  // allocated whole).
  if (reader.hasComment && !(reader.mainBlock.blockFlags & kMainOldComment)) {
    int64_t back = reader.Tell();
    reader.Seek(reader.archiveStart + 7 + reader.mainBlock.headerSize, SeekStart);
    if (reader.FindNamedSubBlock("CMT") != 0 && reader.subEntry.methodCode == 0x30 &&
        reader.subEntry.unpackedSize <= (1u << 20)) {
      GrowArray<uint8_t> text;
      ReadCommentText(reader, text);
    }
    if (!reader.IsOpen()) return 0;
    reader.Seek(back, SeekStart);
  }

  for (int blocks = 0; blocks < 100000; blocks++) {
    if (reader.ReadNextBlock() == 0) break;
    if (reader.nextBlockPos <= reader.currentBlockPos) Fail("block does not move forward");
    if (reader.currentType == kFileBlock) CheckEntry(reader.fileEntry);
    if (reader.currentType == kSubBlock && memchr(reader.subEntry.name, 0, kNameSize) == nullptr)
      Fail("sub-block name not terminated");
    reader.SeekToNextBlock();
  }
  return 0;
}
