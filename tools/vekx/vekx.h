#pragma once
// vekx: extract (x), test (t) and list (l) Vek archives and self-extractors
// on the console with the stub's extraction engine.
#include <string>

struct ExtractionCommand;

#if defined(__clang__) || defined(__GNUC__)
#define VEKX_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define VEKX_NO_VPTR_CHECK
#endif

namespace vekx {

struct Options {
  char command = 0;          // 'x', 't' or 'l'
  std::string archive;
  std::string destination;   // x only; empty: the current directory
  std::string password;      // -p; a secret: never printed
  bool havePassword = false;
  int overwrite = 0;         // 1 -o+ (all), -1 -o- (none), 0 ask
  bool quiet = false;
};

// Parses argv; on failure puts a message into error and returns false.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
const char* UsageText();

// Runs the command; returns the process exit code.
int Run(Options* options);
// Lists the files of the archive at path (its headers may need the
// command's password); returns the exit code.
int ListArchive(ExtractionCommand* command, const char* path);

}  // namespace vekx
