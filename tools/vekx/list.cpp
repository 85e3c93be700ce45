/*
 * Lists an archive as a table. After checking and opening it, prints any comment, then reads
 * blocks volume by volume, prints one row per file block, and ends with totals. The parts of a
 * split entry are matched by their stored name and joined into a single row that adds up their
 * packed sizes; that row is held as pending until its last part is read. Moving to the next volume
 * reuses the extraction's volume search, with a quiet interface swapped in.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "archive/volume.h"
#include "console_ui.h"
#include "report/errors.h"
#include "report/user_interface.h"
#include "archive/file_entry.h"
#include "extract/extractor.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/paths.h"
#include "vekx.h"

namespace vekx {

bool CheckArchive(ExtractionCommand* command, const char* path);

namespace {

// Uses the Unicode name when its flag is set and it is not empty, and otherwise converts the
// stored name; backslashes are shown as '/'.
void DisplayName(const FileEntry& entry, char* out, size_t size) {
  if ((entry.blockFlags & kFileUnicodeName) && entry.wideName[0] != 0)
    WideToUtf8(entry.wideName, out, size);
  else
    OemToAnsi(entry.name, out);
  for (char* p = out; *p != 0; p++)
    if (*p == '\\') *p = '/';
}

// Five flag letters plus a terminator; a hidden folder gives "D.H..".
void AttributeText(const FileEntry& entry, char* out) {
  uint32_t a = entry.attributes;
  out[0] = ArchiveReader::IsDirectory(entry) ? 'D' : '.';
  out[1] = (a & kAttrReadOnly) ? 'R' : '.';
  out[2] = (a & kAttrHidden) ? 'H' : '.';
  out[3] = (a & kAttrSystem) ? 'S' : '.';
  out[4] = (a & kAttrArchive) ? 'A' : '.';
  out[5] = 0;
}

// Code 0x30 is shown as store, and 0x31 to 0x35 by their distance from 0x30, so 0x33 with version
// 29 reads "m3/29"; other codes appear in hex.
void MethodText(const FileEntry& entry, char* out, size_t size) {
  if (entry.methodCode == 0x30)
    snprintf(out, size, "store");
  else if (entry.methodCode > 0x30 && entry.methodCode <= 0x35)
    snprintf(out, size, "m%d/%d", entry.methodCode - 0x30, entry.methodVersion);
  else
    snprintf(out, size, "?%02X/%d", entry.methodCode, entry.methodVersion);
}

struct ListedEntry {
  bool active = false;
  std::string rawName;   // as stored, to match the parts of a split entry
  std::string name;
  char attributes[8] = {};
  char method[16] = {};
  DateTime time{};
  uint64_t size = 0;
  uint64_t packed = 0;
  bool encrypted = false;
  bool folder = false;
};

void Describe(const FileEntry& entry, ListedEntry* out) {
  char name[kNameSize * 3];
  DisplayName(entry, name, sizeof(name));
  out->rawName = entry.name;
  out->name = name;
  AttributeText(entry, out->attributes);
  MethodText(entry, out->method, sizeof(out->method));
  out->time = entry.modTime;
  out->size = entry.unpackedSize;
  out->packed = entry.packedSize;
  out->encrypted = (entry.blockFlags & kFileEncrypted) != 0;
  out->folder = ArchiveReader::IsDirectory(entry);
}

// An encrypted entry gets '*' right before its name.
void PrintEntry(const ListedEntry& e, const char* note) {
  const DateTime& t = e.time;
  printf("%s  %10" PRIu64 " %10" PRIu64 "  %-6s  %04u-%02u-%02u %02u:%02u:%02u  %s", e.attributes, e.size, e.packed,
         e.method, t.year, t.month, t.day, t.hour, t.minute, t.second, e.encrypted ? "*" : "");
  PrintSanitized(stdout, e.name.c_str());
  printf("%s\n", note);
}

// The next volume, found and reported as the extraction does; its
// "Extracting from" line does not belong in a listing.
VEKX_NO_VPTR_CHECK
bool SwitchVolume(ArchiveReader* reader) {
  UserInterface& previous = Ui();
  ConsoleUserInterface errorsOnly(true);
  // The quiet interface prints only errors; the previous interface is restored whatever the
  // result.
  SetUserInterface(&errorsOnly);
  bool switched = NextVolume(reader, nullptr);
  SetUserInterface(&previous);
  return switched;
}

}  // namespace

// The reader's classes come from the core, which is built without run-time
// type information, so the sanitizer's dynamic-type check cannot see them.
VEKX_NO_VPTR_CHECK
int ListArchive(ExtractionCommand* command, const char* path) {
  if (!CheckArchive(command, path)) return errorState.exitCode;
  ArchiveReader reader(command->password);
  // A failed open or probe ends the listing as fatal.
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
  int volumes = 1;
  bool volumeMissing = false;
  // A split entry is shown once, with the packed sizes of all its parts,
  // when its last part has been read.
  ListedEntry pending;
  auto show = [&](const ListedEntry& e, const char* note) {
    PrintEntry(e, note);
    if (!e.folder) files++;
    totalSize += e.size;
    totalPacked += e.packed;
  };
  for (;;) {
    const int result = reader.ReadNextBlock();
    const bool volumeEnd = result > 0 && reader.currentType == kEndBlock;
    if (result <= 0 || volumeEnd) {
      // After an end block, the next volume is sought only when that block announces one. When
      // reading stops without an end block, only an unfinished split entry makes it worth looking.
      const bool more = volumeEnd ? (reader.endFlags & kEndNextVolume) != 0 : pending.active;
      if (!more) break;
      if (!SwitchVolume(&reader)) {
        // A missing volume is a warning, and the listing ends with what was read so far.
        SetExitCode(Warning);
        volumeMissing = true;
        break;
      }
      volumes++;
      // The switch has read the first block of the new volume; read it again.
      reader.Seek(reader.currentBlockPos, SeekStart);
      continue;
    }
    if (reader.currentType == kFileBlock) {
      FileEntry& entry = reader.fileEntry;
      NormaliseAttributes(&entry);
      const bool continued = (entry.blockFlags & kFileContinuedFromPrev) != 0;
      const bool continues = (entry.blockFlags & kFileContinuesInNext) != 0;
      // A part joins the pending entry only if its stored name matches; the unpacked size and the
      // other fields stay those of the first part.
      if (continued && pending.active && pending.rawName == entry.name) {
        pending.packed += entry.packedSize;
        if (!continues) {
          show(pending, "");
          pending.active = false;
        }
      } else {
        // A new entry arriving while a split one is still pending means that entry's later parts
        // were not found.
        if (pending.active) show(pending, "  (its next part is missing)");
        pending.active = false;
        ListedEntry e;
        Describe(entry, &e);
        if (continues) {
          pending = e;
          pending.active = true;
        } else {
          // A part continued from a volume that was not listed shows only its own packed size.
          show(e, continued ? "  (continued from an earlier volume)" : "");
        }
      }
    }
    reader.SeekToNextBlock();
  }
  // Still pending here means its next volume was either not found or not announced by the last end
  // block.
  if (pending.active) show(pending, volumeMissing ? "  (its next part is missing)" : "  (continues in the next volume)");
  printf("-----  ---------- ----------\n");
  printf("%5" PRIu64 "  %10" PRIu64 " %10" PRIu64 "\n", files, totalSize, totalPacked);
  if (volumes > 1) printf("%d volumes\n", volumes);
  fflush(stdout);
  return errorState.exitCode;
}

}  // namespace vekx
