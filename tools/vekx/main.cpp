/*
 * Parses the arguments, printing the message and usage and exiting with 2 on failure; otherwise
 * returns Run's code.
 */
#include <cstdio>
#include <string>

#include "vekx.h"

int main(int argc, char** argv) {
  vekx::Options options;
  std::string error;
  if (!vekx::ParseOptions(argc, argv, &options, &error)) {
    fprintf(stderr, "vekx: %s\n\n%s", error.c_str(), vekx::UsageText());
    return 2;
  }
  return vekx::Run(&options);
}
