#pragma once
// Command line of vekpack.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter_encoder.h"
#include "lz_encoder.h"
#include "ppm_encoder.h"

#include "name_field.h"

namespace vekpack {

// An entry whose name is stored exactly as given (test fixtures with hostile
// names). Its content comes from `source`, or is a short text when empty.
struct RawEntry {
  std::string name;
  std::string source;
};

// An NTFS security descriptor ("ACL") or alternate stream ("STM") for the
// entry stored as `entry`, its content read from `source`.
struct NtfsBlock {
  std::string entry;
  std::string streamName;  // empty for a security descriptor
  std::string source;
};

// What --sfx-icon, --sfx-picture, --sfx-version (with --sfx-company and
// --sfx-description) and --sfx-admin ask for.
struct BrandOptions {
  std::optional<std::string> icon, picture, product, version, company, description;
  bool admin = false;
  bool Any() const { return icon || picture || product || admin; }
};

// --filter-file: a filter mode for the files whose name matches.
struct FileFilter {
  std::string pattern;
  FilterOptions filters;  // its mode fields
};

struct PackOptions {
  std::string archive;
  std::vector<std::string> paths;
  int level = 3;                       // 0 stores, 1..5 compress
  bool solid = false;
  std::optional<std::string> commentFile;
  std::optional<std::string> commentText;
  bool commentUtf16 = false;
  std::optional<std::string> sfxStub;
  std::optional<std::string> sfxMessages;  // catalogue placed after the stub
  BrandOptions brand;
  NameLayout names = NameLayout::Auto;
  bool verbose = false;
  bool quiet = false;                  // no progress line
  std::optional<uint64_t> volumeSize;  // split into volumes of at most this many bytes
  bool oldVolumeNaming = false;        // name.vek, name.v00, ... instead of name.partN.vek
  std::vector<NtfsBlock> ntfsBlocks;
  // A secret: never logged. -p encrypts the entries' data, -hp every
  // header after the main one as well (and the comment).
  std::string password;
  bool encryptHeaders = false;
  // Positions in the argument list (argv without the program name) of
  // passwords given on the command line,
  // so that main can overwrite them in the process's argument vector.
  std::vector<size_t> secretArgs;

  // Fixture options: they build archives that are damaged on purpose.
  std::vector<std::string> corruptDataCrc;    // entry names, "<comment>"
  std::vector<std::string> corruptHeaderCrc;  // entry names, "<main>", "<comment>"
  std::optional<uint64_t> truncate;           // keep this many archive bytes
  std::vector<RawEntry> rawEntries;
  std::optional<int> methodVersion;
  std::optional<int> hostSystem;
  bool forceLargeSizes = false;
  // Compressor knobs that reach every decoder path (symbol kinds, block
  // ends, table coding); packed data is kept even when it is larger.
  LzOptions lz;
  bool alwaysPack = false;
  FilterOptions filters;
  std::vector<FileFilter> fileFilters;
  // PPM blocks; without --ppm/--no-ppm the level decides (auto at -m5).
  PpmOptions ppm;
  bool ppmChosen = false;
};

enum class ParseResult { Ok, Help, Error };

ParseResult ParseCommandLine(const std::vector<std::string>& args, PackOptions* options,
                             std::string* error);

extern const char kUsage[];

}  // namespace vekpack
