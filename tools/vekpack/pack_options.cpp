/*
 * Turns the packer's argument list into a PackOptions and collects a list of positional arguments.
 * Each argument beginning with a dash is matched against the known options in turn, and its values
 * come from the arguments that follow it. Everything else, and everything after "--", is
 * positional. Helpers parse bounded decimal numbers, sizes with k/m/g units, PPM order and memory
 * specs, and passwords read from a file or environment variable. Once the loop ends, cross-option
 * checks reject combinations that do not go together. The first positional argument then becomes
 * the archive name and the rest become input paths.
 */
#include "pack_options.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace vekpack {

// Help text for these options; the exit statuses it lists are the three values RunPack's
// declaration documents (0, 1, 2).
const char kUsage[] =
    "Usage: vekpack [options] ARCHIVE PATH...\n"
    "Writes the Vek archive ARCHIVE from the files and folders PATH (folders\n"
    "recursively, each folder before its contents). A PATH is stored under its\n"
    "last component; \".\" or DIR/. stores the contents of the folder alone.\n"
    "\n"
    "Options:\n"
    "  -m0 .. -m5            0 stores, 1..5 compress (method 29, faster..better);\n"
    "                        default -m3\n"
    "  -s                    solid archive\n"
    "  --ppm[=ORDER[:MiB]]   PPM blocks for every file (default order 6, 16 MiB\n"
    "                        model memory; orders 2..16 and 19, 22, .. 64)\n"
    "  --ppm=auto[:ORDER[:MiB]]  PPM blocks for text where they pack better than\n"
    "                        LZ (the default at -m5)\n"
    "  --no-ppm              LZ blocks only\n"
    "  -c FILE               archive comment from FILE (bytes as they are), e.g.\n"
    "                        the installer script of a self-extractor\n"
    "  --comment TEXT        archive comment TEXT\n"
    "  --comment-utf16       store the comment (of -c or --comment) as UTF-16;\n"
    "                        the input is UTF-8, a byte order mark is dropped\n"
    "  --sfx STUB            write STUB followed by the archive (self-extractor)\n"
    "  --sfx-messages FILE   put the message catalogue FILE between the stub and\n"
    "                        the archive (it begins with ***messages***)\n"
    "  --sfx-icon FILE.ico   the self-extractor's icon (every size in FILE)\n"
    "  --sfx-picture FILE.bmp  the start dialog's picture (shown at its own size)\n"
    "  --sfx-version PRODUCT VERSION   version information (VERSION: 1 to 4\n"
    "                        numbers, e.g. 1.2.3.4); --sfx-company TEXT and\n"
    "                        --sfx-description TEXT add to it\n"
    "  --sfx-admin           ask for administrator rights at start (without it,\n"
    "                        the self-extractor runs with the user's rights)\n"
    "  --names=MODE          name layout: auto (plain for ASCII, else encoded\n"
    "                        Unicode), plain, utf8 or encoded\n"
    "  --volume-size SIZE    split into volumes of at most SIZE bytes (k, m, g:\n"
    "                        units of 1024): NAME.part1.vek, NAME.part2.vek...\n"
    "                        (with --sfx the first is NAME.part1.exe)\n"
    "  --old-naming          volumes NAME.vek (or the .exe), NAME.v00, NAME.v01...\n"
    "  --acl ENTRY=FILE      NTFS security for the stored ENTRY: FILE holds a\n"
    "                        self-relative security descriptor\n"
    "  --stream ENTRY:NAME=FILE   alternate data stream NAME of ENTRY with the\n"
    "                        content of FILE; both repeatable\n"
    "  -v                    list the entries (and volumes) while writing\n"
    "  -q                    no progress line (it is shown only on a terminal)\n"
    "  -p PASSWORD           encrypt the files' data (AES-128; with --method-version\n"
    "                        36 the newer key scheme)\n"
    "  -hp PASSWORD          encrypt the headers (names, comment) as well\n"
    "  --password-file FILE  take the password from the first line of FILE\n"
    "  --password-env NAME   take the password from environment variable NAME\n"
    "  --encrypt-headers     with one of these two: encrypt the headers as well\n"
    "  -h, --help            this text\n"
    "\n"
    "Options that build damaged or unusual archives for tests:\n"
    "  --corrupt-data-crc NAME     store a wrong data CRC for entry NAME\n"
    "                              (\"<comment>\" for the comment, \"<acl>ENTRY\"\n"
    "                              and \"<stm>ENTRY\" for ENTRY's sub-blocks)\n"
    "  --corrupt-header-crc NAME   store a wrong header check value for entry NAME\n"
    "                              (\"<main>\" main header, \"<comment>\" comment,\n"
    "                              \"<acl>ENTRY\", \"<stm>ENTRY\")\n"
    "  --truncate N                keep only the first N bytes of the archive\n"
    "                              (after the stub)\n"
    "  --raw-name NAME[=SRC]       add a file entry named exactly NAME, with the\n"
    "                              content of SRC (or a short text); repeatable\n"
    "  --method-version N          method version in every entry header\n"
    "  --host-system N             host system in every entry header (default 2)\n"
    "  --large-sizes               always write the 64-bit size fields\n"
    "  --lz-chaos SEED             pick among all legal encodings at random\n"
    "  --lz-block-size N           new code tables at least every N bytes\n"
    "  --lz-tables=auto|absolute|delta   how code lengths are sent\n"
    "  --lz-file-end=auto|keep|new       the end-of-file bits of each file\n"
    "  --lz-always                 keep packed data even when it is larger\n"
    "  --filter MODE               auto (default: executables, 24-bit bitmaps,\n"
    "                              PCM sound, tables), none, x86, e8e9, ia64,\n"
    "                              delta[:N], colour, audio, text; programs of\n"
    "                              our own run by the decoder's interpreter:\n"
    "                              xor:KEY, reverse, sum, table\n"
    "  --filter-file PATTERN=MODE  MODE for the files whose stored name or last\n"
    "                              name part matches PATTERN (* ?); repeatable,\n"
    "                              the first match counts\n"
    "  --filter-block N            filter blocks of at most N bytes\n"
    "  --filter-chain              a second filter (delta) on every block\n"
    "  --filter-lead N             write each filter record N bytes (at most 1m)\n"
    "                              before its block, so that blocks start beyond\n"
    "                              the window's free room\n"
    "  --filter-reset              each file's first filter record discards all\n"
    "                              filters (solid archives)\n"
    "  --ppm-segment N             choose the block kind for every N bytes, which\n"
    "                              mixes LZ and PPM blocks inside files\n"
    "  --ppm-escape N              escape byte of PPM blocks (default: the rarest)\n"
    "  --ppm-match N               send repeats from N bytes on as PPM matches\n"
    "                              and runs (escape commands 4 and 5)\n"
    "  --ppm-cycle O:M[,O:M...]    order O and memory M MiB of each fresh PPM\n"
    "                              model in turn (one per non-solid file)\n"
    "\n"
    "Exit status: 0 written; 1 written, but some inputs were skipped (see the\n"
    "messages); 2 nothing written (bad usage, missing PATH, write failure).\n";

namespace {

// Accepts only a plain decimal number no larger than max and leaves *value untouched on failure.
// An empty text is rejected first because strtoull would read "" as 0 with end at the terminator,
// so it would otherwise pass as zero.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
  // strtoull accepts a sign and negates, so "-1" would wrap to UINT64_MAX; both signs are refused
  // here.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull sets errno only on overflow (ERANGE), so a stale value left from an earlier call must
  // be cleared or a valid number would be refused.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text.c_str(), &end, 10);
  // *end must be the terminator, so trailing text such as "12x" fails; v > max applies the
  // caller's bound, e.g. max 255 refuses "256".
  if (errno != 0 || *end != 0 || v > max) return false;
  *value = v;
  return true;
}

// A size with an optional k, m or g (1024, 1024^2, 1024^3).
bool ParseSize(const std::string& text, uint64_t* value) {
  // digits loses the unit letter below if there is one; otherwise the whole text is parsed.
  std::string digits = text;
  uint64_t unit = 1;
  // OR-ing 0x20 folds the ASCII letters K, M and G to lower case, so both cases are accepted; for
  // an empty text last is 0 and no unit applies.
  char last = text.empty() ? 0 : char(text.back() | 0x20);
  if (last == 'k' || last == 'm' || last == 'g') {
    // 1024 * 1024 * 1024 is 2^30, which still fits an int before it widens to uint64_t.
    unit = last == 'k' ? 1024 : last == 'm' ? 1024 * 1024 : 1024 * 1024 * 1024;
    digits.pop_back();
  }
  uint64_t n = 0;
  // The bound UINT64_MAX / unit keeps n * unit from overflowing. Zero is refused, so "0" and "0k"
  // fail, and a bare "k" leaves empty digits, which ParseNumber refuses. Example: "2M" gives unit
  // 1048576, n 2, value 2097152.
  if (!ParseNumber(digits, UINT64_MAX / unit, &n) || n == 0) return false;
  *value = n * unit;
  return true;
}

// "", "ORDER", "ORDER:MiB", "auto", "auto:ORDER", "auto:ORDER:MiB".
bool ParsePpm(std::string text, PpmOptions* ppm) {
  // The mode is set before anything is checked, so even a failing text has already switched *ppm
  // to Always. Order and heapMiB keep their previous values unless the text gives them.
  ppm->use = PpmOptions::Use::Always;
  // rfind with position 0 is a prefix test; after "auto" only nothing or ':' may follow, so
  // "autox" fails at the check below.
  if (text.rfind("auto", 0) == 0) {
    ppm->use = PpmOptions::Use::Auto;
    text = text.substr(4);
    if (!text.empty()) {
      if (text[0] != ':') return false;
      text = text.substr(1);
    }
  }
  // "" and "auto" end here, leaving order and heapMiB as they were.
  if (text.empty()) return true;
  size_t colon = text.find(':');
  uint64_t order = 0;
  // With no colon, substr(0, npos) takes the whole text as the order. The order must lie in 2..64;
  // the parser accepts any value in that range.
  if (!ParseNumber(text.substr(0, colon), 64, &order) || order < 2) return false;
  ppm->order = int(order);
  if (colon != std::string::npos) {
    uint64_t mib = 0;
    // MiB must lie in 1..256; "6:" leaves an empty MiB text and fails. Example: "auto:8:32" gives
    // Auto, order 8, heapMiB 32.
    if (!ParseNumber(text.substr(colon + 1), 256, &mib) || mib < 1) return false;
    ppm->heapMiB = int(mib);
  }
  return true;
}

// The first line of a file, or an environment variable's value; empty
// counts as missing.
bool ReadPassword(bool fromEnvironment, const std::string& where, std::string* password, std::string* error) {
  // Cleared first, so a failed read never leaves a previous password in place; this also discards
  // any password an earlier -p set.
  password->clear();
  if (fromEnvironment) {
    const char* v = getenv(where.c_str());
    // An unset variable leaves the password empty, which the check below reports as holding no
    // password.
    if (v != nullptr) *password = v;
  } else {
    std::ifstream in(where, std::ios::binary);
    if (!in) {
      *error = "cannot read the password file " + where;
      return false;
    }
    // Only the first line counts. The CR strip below makes files with CRLF line ends give the same
    // password as LF files.
    std::getline(in, *password);
    if (!password->empty() && password->back() == '\r') password->pop_back();
  }
  if (password->empty()) {
    *error = fromEnvironment ? "the environment variable " + where + " holds no password"
                             : "the password file " + where + " holds no password";
    return false;
  }
  return true;
}

}  // namespace

// Arguments are handled left to right. A later repeat of a single-valued option overwrites the
// earlier one, while list options (--acl, --stream, --raw-name, --filter-file, the corrupt
// options) accumulate. The first error or -h/--help returns at once, so a later bad argument is
// never seen.
ParseResult ParseCommandLine(const std::vector<std::string>& args, PackOptions* o,
                             std::string* error) {
  std::vector<std::string> positional;
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // Empty arguments, arguments not starting with '-', the lone "-" and everything after "--" are
    // positional.
    if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
      positional.push_back(a);
      continue;
    }
    // Consumes the next argument whatever it looks like, so in "-p -s" the text "-s" becomes the
    // password. Advancing i makes the loop skip the consumed value.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    // The value lambda, then a bounded decimal parse; either failure sets *error with the option's
    // name.
    auto number = [&](uint64_t max, uint64_t* out) {
      std::string text;
      if (!value(&text)) return false;
      if (!ParseNumber(text, max, out)) {
        *error = "option " + a + ": not a valid number: " + text;
        return false;
      }
      return true;
    };
    std::string text;
    uint64_t n = 0;
    if (a == "--") {
      optionsDone = true;
    } else if (a == "-h" || a == "--help") {
      return ParseResult::Help;
    } else if (a.size() == 3 && a[0] == '-' && a[1] == 'm' && a[2] >= '0' && a[2] <= '5') {
      o->level = a[2] - '0';
    } else if (a == "-s") {
      o->solid = true;
    } else if (a == "-v") {
      o->verbose = true;
    } else if (a == "-q") {
      o->quiet = true;
    } else if (a == "--volume-size") {
      if (!value(&text)) return ParseResult::Error;
      if (!ParseSize(text, &n)) {
        *error = "--volume-size: not a valid size: " + text + " (bytes, or with k, m or g)";
        return ParseResult::Error;
      }
      o->volumeSize = n;
    } else if (a == "--old-naming") {
      o->oldVolumeNaming = true;
    } else if (a == "--acl" || a == "--stream") {
      if (!value(&text)) return ParseResult::Error;
      NtfsBlock b;
      // The last '=' splits, so ENTRY may contain '=' but FILE may not. Example: "a=b=c.bin" gives
      // entry "a=b" and source "c.bin".
      size_t eq = text.rfind('=');
      if (eq != std::string::npos) {
        b.entry = text.substr(0, eq);
        b.source = text.substr(eq + 1);
      }
      if (a == "--stream") {
        // The first ':' of the entry part starts the stream name. Example: "dir/f.txt:zone=z.bin"
        // gives entry "dir/f.txt", stream "zone", source "z.bin".
        size_t colon = b.entry.find(':');
        if (colon != std::string::npos) {
          b.streamName = b.entry.substr(colon + 1);
          b.entry.erase(colon);
        }
        // A missing or empty stream name clears the entry, so the check below reports the expected
        // ENTRY:NAME=FILE form.
        if (b.streamName.empty()) b.entry.clear();
      }
      if (b.entry.empty() || b.source.empty()) {
        *error = a + " " + text + ": expected " + (a == "--acl" ? "ENTRY=FILE" : "ENTRY:NAME=FILE");
        return ParseResult::Error;
      }
      o->ntfsBlocks.push_back(b);
    } else if (a == "-p" || a == "-hp") {
      if (!value(&o->password)) return ParseResult::Error;
      // Records the position of the password argument itself, because value has already advanced i
      // onto it.
      o->secretArgs.push_back(i);
      // -hp switches header encryption on; a later -p replaces the password but leaves header
      // encryption on.
      o->encryptHeaders = o->encryptHeaders || a == "-hp";
    } else if (a == "--password-file" || a == "--password-env") {
      if (!value(&text)) return ParseResult::Error;
      // Replaces any password given earlier and records no argument position, since the password
      // is not on the command line.
      if (!ReadPassword(a == "--password-env", text, &o->password, error)) return ParseResult::Error;
    } else if (a == "--encrypt-headers") {
      o->encryptHeaders = true;
    } else if (a == "-c") {
      if (!value(&text)) return ParseResult::Error;
      o->commentFile = text;
    } else if (a == "--comment") {
      if (!value(&text)) return ParseResult::Error;
      o->commentText = text;
    } else if (a == "--comment-utf16") {
      o->commentUtf16 = true;
    } else if (a == "--sfx") {
      if (!value(&text)) return ParseResult::Error;
      o->sfxStub = text;
    } else if (a == "--sfx-messages") {
      if (!value(&text)) return ParseResult::Error;
      o->sfxMessages = text;
    } else if (a == "--sfx-icon" || a == "--sfx-picture" || a == "--sfx-company" ||
               a == "--sfx-description") {
      if (!value(&text)) return ParseResult::Error;
      BrandOptions& b = o->brand;
      (a == "--sfx-icon" ? b.icon : a == "--sfx-picture" ? b.picture
                                  : a == "--sfx-company" ? b.company : b.description) = text;
    } else if (a == "--sfx-version") {
      std::string product;
      // Takes two values, PRODUCT then VERSION. The version text is stored as given, without
      // checking its 1 to 4 numbers here.
      if (!value(&product) || !value(&text)) return ParseResult::Error;
      o->brand.product = product;
      o->brand.version = text;
    } else if (a == "--sfx-admin") {
      o->brand.admin = true;
    } else if (a.rfind("--names=", 0) == 0) {
      std::string mode = a.substr(8);
      if (mode == "auto") o->names = NameLayout::Auto;
      else if (mode == "plain") o->names = NameLayout::Plain;
      else if (mode == "utf8") o->names = NameLayout::Utf8;
      else if (mode == "encoded") o->names = NameLayout::Encoded;
      else {
        *error = "unknown name layout: " + mode + " (auto, plain, utf8 or encoded)";
        return ParseResult::Error;
      }
    } else if (a == "--corrupt-data-crc") {
      if (!value(&text)) return ParseResult::Error;
      o->corruptDataCrc.push_back(text);
    } else if (a == "--corrupt-header-crc") {
      if (!value(&text)) return ParseResult::Error;
      o->corruptHeaderCrc.push_back(text);
    } else if (a == "--truncate") {
      if (!number(UINT64_MAX, &n)) return ParseResult::Error;
      o->truncate = n;
    } else if (a == "--raw-name") {
      if (!value(&text)) return ParseResult::Error;
      RawEntry raw;
      size_t eq = text.rfind('=');
      // Without '=', the source stays empty. Because rfind is used, the name may contain '=' and
      // only text after the last '=' is the source. Example: "x=y" gives name "x" and source "y".
      if (eq == std::string::npos) {
        raw.name = text;
      } else {
        raw.name = text.substr(0, eq);
        raw.source = text.substr(eq + 1);
      }
      if (raw.name.empty()) {
        *error = "--raw-name needs a non-empty name";
        return ParseResult::Error;
      }
      o->rawEntries.push_back(raw);
    } else if (a == "--method-version") {
      if (!number(255, &n)) return ParseResult::Error;
      o->methodVersion = int(n);
    } else if (a == "--host-system") {
      if (!number(255, &n)) return ParseResult::Error;
      o->hostSystem = int(n);
    } else if (a == "--large-sizes") {
      o->forceLargeSizes = true;
    } else if (a == "--filter") {
      // Checks for a missing value itself instead of using the value lambda, so the message reads
      // "needs a mode".
      if (i + 1 >= args.size()) {
        *error = "--filter needs a mode";
        return ParseResult::Error;
      }
      std::string mode = args[++i];
      if (!ParseFilterMode(mode, &o->filters)) {
        *error = "unknown filter: " + mode;
        return ParseResult::Error;
      }
    } else if (a == "--filter-file") {
      // A missing value becomes an empty item, which then fails the '=' test below with the
      // PATTERN=MODE message.
      std::string item = i + 1 < args.size() ? args[++i] : std::string();
      size_t eq = item.rfind('=');
      FileFilter one;
      // eq == 0 refuses an empty pattern; the mode after the last '=' must be one ParseFilterMode
      // knows.
      if (eq == std::string::npos || eq == 0 || !ParseFilterMode(item.substr(eq + 1), &one.filters)) {
        *error = "bad --filter-file value: " + item + " (PATTERN=MODE)";
        return ParseResult::Error;
      }
      one.pattern = item.substr(0, eq);
      o->fileFilters.push_back(one);
    } else if (a == "--filter-lead") {
      // The bound 1 << 20 is the "at most 1m" (1048576 bytes) of the usage text.
      if (!number(1 << 20, &n)) return ParseResult::Error;
      o->lz.filterLead = uint32_t(n);
    } else if (a == "--filter-reset") {
      o->filters.resetEachFile = true;
    } else if (a == "--filter-block") {
      if (!number(0x3c000, &n)) return ParseResult::Error;
      o->filters.maxBlock = uint32_t(n);
    } else if (a == "--filter-chain") {
      o->filters.chain = true;
    } else if (a == "--lz-chaos") {
      if (!number(UINT32_MAX, &n)) return ParseResult::Error;
      o->lz.chaosSeed = uint32_t(n);
    } else if (a == "--lz-block-size") {
      if (!number(UINT32_MAX, &n)) return ParseResult::Error;
      o->lz.maxBlockSize = size_t(n);
    } else if (a.rfind("--lz-tables=", 0) == 0) {
      std::string mode = a.substr(12);
      if (mode == "auto") o->lz.tableCoding = LzOptions::TableCoding::Auto;
      else if (mode == "absolute") o->lz.tableCoding = LzOptions::TableCoding::Absolute;
      else if (mode == "delta") o->lz.tableCoding = LzOptions::TableCoding::Delta;
      else {
        *error = "unknown table coding: " + mode + " (auto, absolute or delta)";
        return ParseResult::Error;
      }
    } else if (a.rfind("--lz-file-end=", 0) == 0) {
      std::string mode = a.substr(14);
      if (mode == "auto") o->lz.fileEnd = LzOptions::FileEnd::Auto;
      else if (mode == "keep") o->lz.fileEnd = LzOptions::FileEnd::KeepTables;
      else if (mode == "new") o->lz.fileEnd = LzOptions::FileEnd::NewTables;
      else {
        *error = "unknown file end: " + mode + " (auto, keep or new)";
        return ParseResult::Error;
      }
    } else if (a == "--ppm" || a.rfind("--ppm=", 0) == 0) {
      // "--ppm" has five characters, so the bare option passes an empty text. "--ppm=" also gives
      // an empty text, and "--ppm=auto:8" passes "auto:8".
      if (!ParsePpm(a.size() > 5 ? a.substr(6) : std::string(), &o->ppm)) {
        *error = "bad --ppm value: " + a + " (ORDER 2..64, MiB 1..256, or auto)";
        return ParseResult::Error;
      }
      // Marks that the PPM choice came from the command line, for both --ppm and --no-ppm.
      o->ppmChosen = true;
    } else if (a == "--no-ppm") {
      o->ppm.use = PpmOptions::Use::Off;
      o->ppmChosen = true;
    } else if (a == "--ppm-segment") {
      if (!number(UINT32_MAX, &n)) return ParseResult::Error;
      o->ppm.segmentSize = size_t(n);
    } else if (a == "--ppm-escape") {
      if (!number(255, &n)) return ParseResult::Error;
      o->ppm.escape = int(n);
    } else if (a == "--ppm-cycle") {
      if (!value(&text)) return ParseResult::Error;
      // Cleared so that a repeated --ppm-cycle replaces the earlier list instead of extending it.
      o->ppm.cycle.clear();
      size_t at = 0;
      // Walks the comma-separated items. Because the test is at <= size, a trailing comma or an
      // empty value yields an empty item, which fails below.
      while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        PpmOptions one;
        // Each item needs a ':', so a bare order is refused. Only order and heapMiB of each parsed
        // item are kept. Example: "6:16,8:32" gives the pairs (6,16) and (8,32).
        if (item.find(':') == std::string::npos || !ParsePpm(item, &one)) {
          *error = "bad --ppm-cycle item: " + item + " (ORDER:MiB)";
          return ParseResult::Error;
        }
        o->ppm.cycle.emplace_back(one.order, one.heapMiB);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (a == "--ppm-match") {
      if (!number(287, &n)) return ParseResult::Error;
      o->ppm.minMatch = uint32_t(n);
    } else if (a == "--lz-always") {
      o->alwaysPack = true;
    } else {
      *error = "unknown option: " + a;
      return ParseResult::Error;
    }
  }
  // The checks run after the loop, so options may come in any order; e.g. --encrypt-headers may
  // precede --password-file.
  if (o->encryptHeaders && o->password.empty()) {
    *error = "encrypted headers need a password (-hp, --password-file or --password-env)";
    return ParseResult::Error;
  }
  // The limit counts bytes, so a UTF-8 password with multi-byte characters reaches it with fewer
  // than 127 characters.
  if (o->password.size() > 127) {
    *error = "the password is longer than 127 bytes";
    return ParseResult::Error;
  }
  if (o->commentFile && o->commentText) {
    *error = "give either -c FILE or --comment TEXT, not both";
    return ParseResult::Error;
  }
  if (o->oldVolumeNaming && !o->volumeSize) {
    *error = "--old-naming names volumes; give --volume-size as well";
    return ParseResult::Error;
  }
  if (o->volumeSize && o->encryptHeaders) {
    *error = "--volume-size cannot split an archive with encrypted headers yet";
    return ParseResult::Error;
  }
  if (o->volumeSize && o->truncate) {
    *error = "--truncate cuts a single archive; it does not go with --volume-size";
    return ParseResult::Error;
  }
  if (o->sfxMessages && !o->sfxStub) {
    *error = "--sfx-messages needs --sfx STUB";
    return ParseResult::Error;
  }
  // --sfx-company and --sfx-description fill brand fields that need the product set by
  // --sfx-version.
  if ((o->brand.company || o->brand.description) && !o->brand.product) {
    *error = "--sfx-company and --sfx-description belong to --sfx-version";
    return ParseResult::Error;
  }
  // Branding options are refused without a stub, per the options named in the message.
  if (o->brand.Any() && !o->sfxStub) {
    *error = "--sfx-icon, --sfx-picture, --sfx-version and --sfx-admin need --sfx STUB";
    return ParseResult::Error;
  }
  // The archive name is the first positional argument, wherever it stood among the options.
  if (positional.empty()) {
    *error = "no archive name given";
    return ParseResult::Error;
  }
  o->archive = positional[0];
  // The input paths may be empty at this point; no check here requires at least one.
  o->paths.assign(positional.begin() + 1, positional.end());
  return ParseResult::Ok;
}

}  // namespace vekpack
