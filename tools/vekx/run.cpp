#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_reader.h"
#include "console_ui.h"
#include "crypt/aes_decryptor.h"
#include "report/errors.h"
#include "driver/sfx_state.h"
#include "extract/extractor.h"
#include "platform/paths.h"
#include "platform/name_list.h"
#include "platform/text.h"
#include "vekx.h"

namespace vekx {

namespace {

void Wipe(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size-- != 0) *p++ = 0;
}

void WipeString(std::string* s) {
  if (!s->empty()) Wipe(s->data(), s->size());
  s->clear();
}

// While the archive is probed its reports are left to the extraction that
// follows (so that nothing is said twice), but a password prompt for
// encrypted headers must still reach the user.
class ProbeUserInterface : public ConsoleUserInterface {
 public:
  ProbeUserInterface() : ConsoleUserInterface(true) {}
  void AppendLogLine(bool error, const char* text) override {
    if (error) errorLines.push_back(text);
  }
  std::vector<std::string> errorLines;
};

// The user interface must outlive a fatal exit, which may come from deep
// inside the engine.
ConsoleUserInterface* consoleUi = nullptr;

}  // namespace

// Opens and probes the archive with the reports of a failure; true when it
// is an archive. The exit code for a failure is registered.
// The reader's classes come from the core, which is built without run-time
// type information, so the sanitizer's dynamic-type check cannot see them.
VEKX_NO_VPTR_CHECK
bool CheckArchive(ExtractionCommand* command, const char* path) {
  ArchiveReader reader(command->password);
  if (!reader.OpenOrReport(path, nullptr)) {
    SetExitCode(OpenError);
    return false;
  }
  ProbeUserInterface probeUi;
  SetUserInterface(&probeUi);
  bool isArchive = reader.ProbeArchive(true) && reader.handle != kInvalidHandle;
  SetUserInterface(consoleUi);
  if (!isArchive && reader.brokenHeader) {
    // An encrypted header that failed its check (a wrong password) closed
    // the archive: that report is the reason, not the format.
    for (const std::string& line : probeUi.errorLines) consoleUi->AppendLogLine(true, line.c_str());
  } else if (!isArchive) {
    // The self-extractor ends such a run with a warning (nothing was
    // extracted); the console says why as well.
    ReportError(LoadMessage(MsgUnknownFormat));
    SetExitCode(Warning);
  }
  return isArchive;
}

int Run(Options* options) {
  static ConsoleUserInterface ui(options->quiet);
  consoleUi = &ui;
  SetUserInterface(&ui);

  std::unique_ptr<ExtractionCommand> command(new ExtractionCommand);
  std::error_code ec;
  std::filesystem::path archivePath = std::filesystem::absolute(options->archive, ec);
  if (ec) archivePath = options->archive;
  std::string archiveName = archivePath.string();
  if (archiveName.size() >= kNameSize) {
    fprintf(stderr, "vekx: the archive path is too long\n");
    return FatalError;
  }
  if (options->havePassword) {
    StrCopyBounded(command->password, options->password.c_str(), sizeof(command->password));
    StrCopyBounded(sfx.password, options->password.c_str(), sizeof(sfx.password));
    WipeString(&options->password);
  }
  sfx.replaceAll = options->overwrite > 0;
  sfx.skipAll = options->overwrite < 0;

  int result;
  if (options->command == 'l') {
    result = ListArchive(command.get(), archiveName.c_str());
  } else if (!CheckArchive(command.get(), archiveName.c_str())) {
    result = errorState.exitCode;
  } else {
    if (options->command == 'x' && !options->destination.empty()) {
      std::filesystem::create_directories(options->destination, ec);
      std::error_code cdError;
      std::filesystem::current_path(options->destination, cdError);
      if (cdError) {
        ReportError(LoadMessage(MsgCannotCreateFolder), options->destination.c_str());
        Wipe(command->password, sizeof(command->password));
        Wipe(sfx.password, sizeof(sfx.password));
        return CreateError;
      }
    }
    command->commandLetter = 'X';
    command->includeMasks.AddString("*");
    command->archiveNames.AddString(archiveName.c_str());
    command->testOnly = options->command == 't';
    {
      std::unique_ptr<Extractor> extractor(new Extractor);
      extractor->RunExtraction(command.get());
    }
    ui.EndProgress();
    result = errorState.exitCode;
    if (options->command == 't') {
      if (result == Success) {
        if (!options->quiet) printf("All OK\n");
      } else {
        fflush(stdout);
        fprintf(stderr, "Test failed (exit code %d)\n", result);
      }
    }
  }
  Wipe(command->password, sizeof(command->password));
  Wipe(sfx.password, sizeof(sfx.password));
  WipeKeyCache();
  fflush(stdout);
  return result;
}

}  // namespace vekx
