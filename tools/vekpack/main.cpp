// vekpack: writes Vek archives and self-extractors.
#include <iostream>
#include <string>
#include <vector>

#include "pack_archive.h"
#include "pack_options.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vekpack::PackOptions options;
  std::string error;
  switch (vekpack::ParseCommandLine(args, &options, &error)) {
    case vekpack::ParseResult::Help:
      std::cout << vekpack::kUsage;
      return 0;
    case vekpack::ParseResult::Error:
      std::cerr << "vekpack: " << error << "\n\n" << vekpack::kUsage;
      return 2;
    case vekpack::ParseResult::Ok:
      break;
  }
  return vekpack::RunPack(options, std::cerr);
}
