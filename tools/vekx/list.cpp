#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "console_ui.h"
#include "report/errors.h"
#include "archive/file_entry.h"
#include "extract/extractor.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/paths.h"
#include "vekx.h"

namespace vekx {

bool CheckArchive(ExtractionCommand* command, const char* path);

namespace {

void DisplayName(const FileEntry& entry, char* out, size_t size) {
  if ((entry.blockFlags & kFileUnicodeName) && entry.wideName[0] != 0)
    WideToUtf8(entry.wideName, out, size);
  else
    OemToAnsi(entry.name, out);
  for (char* p = out; *p != 0; p++)
    if (*p == '\\') *p = '/';
}

void AttributeText(const FileEntry& entry, char* out) {
  uint32_t a = entry.attributes;
  out[0] = ArchiveReader::IsDirectory(entry) ? 'D' : '.';
  out[1] = (a & kAttrReadOnly) ? 'R' : '.';
  out[2] = (a & kAttrHidden) ? 'H' : '.';
  out[3] = (a & kAttrSystem) ? 'S' : '.';
  out[4] = (a & kAttrArchive) ? 'A' : '.';
  out[5] = 0;
}

void MethodText(const FileEntry& entry, char* out, size_t size) {
  if (entry.methodCode == 0x30)
    snprintf(out, size, "store");
  else if (entry.methodCode > 0x30 && entry.methodCode <= 0x35)
    snprintf(out, size, "m%d/%d", entry.methodCode - 0x30, entry.methodVersion);
  else
    snprintf(out, size, "?%02X/%d", entry.methodCode, entry.methodVersion);
}

}  // namespace

// The reader's classes come from the core, which is built without run-time
// type information, so the sanitizer's dynamic-type check cannot see them.
VEKX_NO_VPTR_CHECK
int ListArchive(ExtractionCommand* command, const char* path) {
  if (!CheckArchive(command, path)) return errorState.exitCode;
  ArchiveReader reader(command->password);
  if (!reader.OpenOrReport(path, nullptr) || !reader.ProbeArchive(true)) return FatalError;

  GrowArray<uint8_t> comment;
  if (LoadArchiveComment(reader, comment)) {
    // Control characters other than line breaks and tabs are shown as '?'.
    printf("Comment:\n");
    for (int32_t i = 0; i < comment.count; i++) {
      uint8_t c = comment[i];
      putchar(c < 32 && c != '\n' && c != '\r' && c != '\t' ? '?' : c);
    }
    printf("\n\n");
  }
  printf("Attr         Size     Packed  Method  Date       Time      Name\n");
  printf("-----  ---------- ----------  ------  ---------- --------  ----\n");
  uint64_t files = 0, totalSize = 0, totalPacked = 0;
  bool moreVolumes = false;
  while (reader.ReadNextBlock() > 0) {
    if (reader.currentType == kEndBlock) {
      moreVolumes = (reader.endFlags & kEndNextVolume) != 0;
      break;
    }
    if (reader.currentType == kFileBlock) {
      FileEntry& entry = reader.fileEntry;
      NormaliseAttributes(&entry);
      char name[kNameSize * 3];
      char attributes[8];
      char method[16];
      DisplayName(entry, name, sizeof(name));
      AttributeText(entry, attributes);
      MethodText(entry, method, sizeof(method));
      const DateTime& t = entry.modTime;
      printf("%s  %10" PRIu64 " %10" PRIu64 "  %-6s  %04u-%02u-%02u %02u:%02u:%02u  %s", attributes, entry.unpackedSize,
             entry.packedSize, method, t.year, t.month, t.day, t.hour, t.minute, t.second,
             (entry.blockFlags & kFileEncrypted) ? "*" : "");
      PrintSanitized(stdout, name);
      if (entry.blockFlags & kFileContinuesInNext) printf("  (continues in the next volume)");
      printf("\n");
      if (!ArchiveReader::IsDirectory(entry)) files++;
      totalSize += entry.unpackedSize;
      totalPacked += entry.packedSize;
    }
    reader.SeekToNextBlock();
  }
  printf("-----  ---------- ----------\n");
  printf("%5" PRIu64 "  %10" PRIu64 " %10" PRIu64 "\n", files, totalSize, totalPacked);
  if (moreVolumes) printf("The archive continues in further volumes.\n");
  fflush(stdout);
  return errorState.exitCode;
}

}  // namespace vekx
