// vekpack: writes Vek archives and self-extractors.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "pack_archive.h"
#include "pack_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vekpack::PackOptions options;
  std::string error;
  vekpack::ParseResult parsed = vekpack::ParseCommandLine(args, &options, &error);
  // A password given on the command line should not stay readable in the
  // process list for the whole run.
  for (size_t i : options.secretArgs) {
    for (char* p = argv[i + 1]; *p != 0; p++) *p = '*';
    std::fill(args[i].begin(), args[i].end(), '\0');
  }
  switch (parsed) {
    case vekpack::ParseResult::Help:
      std::cout << vekpack::kUsage;
      return 0;
    case vekpack::ParseResult::Error:
      std::cerr << "vekpack: " << error << "\n\n" << vekpack::kUsage;
      return 2;
    case vekpack::ParseResult::Ok:
      break;
  }
  int status = vekpack::RunPack(options, std::cerr);
  std::fill(options.password.begin(), options.password.end(), '\0');
  return status;
}
