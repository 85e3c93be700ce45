// The whole engine: arbitrary bytes as an archive, extracted as the stub
// does (comment first, then every entry with full paths, the password
// prompt answered, replacing allowed) with every check on. Runs in a fresh
// folder per input on the real file system (a file-size limit of 32 MiB
// turns runaway output into write errors); a fatal end of the run comes
// back here. Aborts when anything is written beside the output folder.
// fuzz-seeds: archives
// fuzz-flags: -detect_leaks=0
// (a fatal end leaves the frames between it and here unwound: their few
// small buffers are not freed)
#include <sys/resource.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "extract/extractor.h"
#include "fuzz_support.h"
#include "report/errors.h"
#include "report/run_status.h"
#include "report/user_interface.h"

namespace {

namespace fs = std::filesystem;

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

void Clear(const fs::path& dir) {
  std::error_code ec;
  // Read-only entries are made writable first so that they can go.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzUi ui;
  static bool once = [] {
    struct rlimit limit = {32u << 20, 32u << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    SetBlockDecryptorMaker(fuzz::MakeXorDecryptor);
    SetUserInterface(&ui);
    return true;
  }();
  (void)once;

  const fs::path scratch = fuzz::ScratchDir();
  const fs::path out = scratch / "out";
  std::string archive = fuzz::WriteInput("engine.vek", data, size);
  Clear(out);
  fs::create_directory(out);
  if (chdir(out.c_str()) != 0) fuzz::Fail("engine_fuzz", "cannot enter the output folder");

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
      if (reader.OpenArchive(archive.c_str(), nullptr)) {
        GrowArray<uint8_t> text;
        LoadArchiveComment(reader, text);
      }
    }
    status = RunStatus();
    command->includeMasks.AddString("*");
    command->archiveNames.AddString(archive.c_str());
    extractor = new Extractor;
    extractor->RunExtraction(command);
  }
  delete extractor;
  delete command;

  if (chdir(scratch.c_str()) != 0) fuzz::Fail("engine_fuzz", "cannot leave the output folder");
  for (const auto& entry : fs::directory_iterator(scratch)) {
    std::string name = entry.path().filename().string();
    if (name != "out" && name != "engine.vek") {
      fprintf(stderr, "engine_fuzz: wrote %s beside the output folder\n", name.c_str());
      abort();
    }
  }
  return 0;
}
