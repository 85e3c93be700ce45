// The whole engine: arbitrary bytes as an archive, extracted as the stub
// does (comment first, then every entry with full paths, the password
// prompt answered, replacing allowed) with every check on. Runs on the file
// system in memory: the archive is /engine.vek, the output folder /out,
// 16 MiB and 65536 entries at most, so that runaway output ends as a write
// error; a fatal end of the run comes back here. Aborts when anything is
// written outside the output folder or a file stays open after the run.
// fuzz-seeds: archives
// fuzz-core: memory
// fuzz-flags: -detect_leaks=0 -rss_limit_mb=1024
// (a fatal end leaves the frames between it and here unwound: their few
// small buffers are not freed. ASan's quarantine of freed memory, up to
// 256 MB, fills with this target's file buffers and windows: long runs
// peaked at 440 MB, too near the usual 512 MB; a single allocation is
// still held to 512 MB)
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "decode/lz_decoder.h"
#include "extract/extractor.h"
#include "fuzz_support.h"
#include "platform/file_system.h"
#include "platform/memory/memory_fs.h"
#include "report/errors.h"
#include "report/run_status.h"
#include "report/user_interface.h"

namespace {

jmp_buf fatalEnd;

class FuzzUi : public UserInterface {
 public:
  bool AskRetryWrite(const char*) override { return false; }
  void ShowFatalAndWait() override { longjmp(fatalEnd, 1); }
  int ShowPasswordDialog(const char*, char* out) override {
    strcpy(out, "fuzz");
    return 1;
  }
  ReplaceChoice ShowReplaceDialog(const char*) override { return ReplaceChoice::YesToAll; }
};

void CheckPlace(void*, const MemoryFsEntry& entry) {
  if (strcmp(entry.path, "engine.vek") == 0 || strcmp(entry.path, "out") == 0) return;
  if (strncmp(entry.path, "out/", 4) == 0) return;
  fprintf(stderr, "engine_fuzz: wrote %s outside the output folder\n", entry.path);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzUi ui;
  static bool once = [] {
    SetBlockDecryptorMaker(fuzz::MakeXorDecryptor);
    SetKeyDeriver(fuzz::RememberingDeriveKey);
    LzDecoder::SetPpmHeapLimit(fuzz::kPpmHeapLimit);
    // Filter programs that loop to the full budget took a tenth of each run.
    LzDecoder::SetFilterStepLimit(2000);
    SetUserInterface(&ui);
    return true;
  }();
  (void)once;

  // Four windows' worth of output is room enough, and keeps what the files
  // add to the quarantine (above) small.
  MemoryFsLimits limits;
  limits.bytes = 16u << 20;
  MemoryFsReset(limits);
  if (!MemoryFsPut("/engine.vek", data, size) || CreateDir("/out", nullptr, 0) != 0 ||
      !MemoryFsSetCurrent("/out")) {
    fuzz::Fail("engine_fuzz", "cannot set up the file system in memory");
  }
  static const char* archive = "/engine.vek";

  static RunStatus status;
  status = RunStatus();
  SetRunStatus(&status);
  errorState.exitCode = Success;

  static ExtractionCommand* command;
  static Extractor* extractor;
  command = new ExtractionCommand;
  extractor = nullptr;
  if (setjmp(fatalEnd) == 0) {
    // The comment as the start dialog reads it.
    {
      ArchiveReader reader;
      if (reader.OpenArchive(archive, nullptr)) {
        GrowArray<uint8_t> text;
        LoadArchiveComment(reader, text);
      }
    }
    status = RunStatus();
    command->includeMasks.AddString("*");
    command->archiveNames.AddString(archive);
    extractor = new Extractor;
    extractor->RunExtraction(command);
  }
  delete extractor;
  delete command;

  MemoryFsVisit(CheckPlace, nullptr);
  if (MemoryFsOpenHandles() != 0) fuzz::Fail("engine_fuzz", "a file stayed open after the run");
  return 0;
}
