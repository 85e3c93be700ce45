/*
 * Turns the command line into an Options record and supplies the usage text. Arguments that begin
 * with a dash and are longer than one character are options until "--". Everything else fills at
 * most three positional slots, in order: command, archive, destination. A password given with -p
 * is copied first and then masked in argv. The first problem found sets error and returns false.
 */
#include <cstring>

#include "vekx.h"

namespace vekx {

namespace {

// The password should not stay readable in the process's argument list.
void HideArgument(char* arg) {
  // Keeps the argument's length but overwrites every character up to the terminator.
  for (char* p = arg; *p != 0; p++) *p = '*';
}

}  // namespace

const char* UsageText() {
  return "Usage: vekx <command> [options] ARCHIVE [DEST]\n"
         "Commands:\n"
         "  x   extract with full paths into DEST (created if missing; default: current folder)\n"
         "  t   test: decode and check every file, write nothing\n"
         "  l   list the archive's files\n"
         "Options:\n"
         "  -p PASSWORD  password for encrypted files (asked on the terminal when needed and absent)\n"
         "  -o+          overwrite existing files without asking\n"
         "  -o-          never overwrite existing files\n"
         "  -q           quiet: only errors\n";
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  std::string positional[3];
  int count = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    // A lone "-" counts as positional, so it can name an archive; after "--" every argument is
    // positional.
    if (!optionsEnded && arg[0] == '-' && arg[1] != 0) {
      if (strcmp(arg, "--") == 0) {
        optionsEnded = true;
      } else if (strcmp(arg, "-p") == 0) {
        if (i + 1 >= argc) {
          *error = "option -p needs a password";
          return false;
        }
        // Takes the next argument whole, even one starting with a dash, and the loop then skips
        // it.
        options->password = argv[++i];
        options->havePassword = true;
        HideArgument(argv[i]);
      } else if (strncmp(arg, "-p", 2) == 0) {
        options->password = arg + 2;
        options->havePassword = true;
        HideArgument(argv[i] + 2);
      } else if (strcmp(arg, "-o+") == 0) {
        options->overwrite = 1;
      } else if (strcmp(arg, "-o-") == 0) {
        options->overwrite = -1;
      } else if (strcmp(arg, "-q") == 0) {
        options->quiet = true;
      } else {
        *error = std::string("unknown option ") + arg;
        return false;
      }
      continue;
    }
    // A fourth positional argument fails before it is stored, so the array of three never
    // overflows.
    if (count == 3) {
      *error = "too many arguments";
      return false;
    }
    positional[count++] = arg;
  }
  if (count == 0) {
    *error = "no command given";
    return false;
  }
  if (positional[0] != "x" && positional[0] != "t" && positional[0] != "l") {
    *error = "unknown command " + positional[0];
    return false;
  }
  options->command = positional[0][0];
  if (count < 2) {
    *error = "no archive given";
    return false;
  }
  options->archive = positional[1];
  // With t or l, a third positional argument is an error.
  if (count == 3) {
    if (options->command != 'x') {
      *error = "a destination is only taken by x";
      return false;
    }
    options->destination = positional[2];
  }
  if (options->havePassword && options->password.size() >= 128) {
    *error = "the password is longer than 127 characters";
    return false;
  }
  return true;
}

}  // namespace vekx
