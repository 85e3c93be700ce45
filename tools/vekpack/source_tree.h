#pragma once
// Collects the files and folders to archive from disk, in a stable order:
// each folder before its contents, the entries of a folder sorted by name.
#include <sys/stat.h>

#include <string>
#include <vector>

namespace vekpack {

struct SourceEntry {
  std::string diskPath;      // path to open
  std::string archiveName;   // UTF-8, components joined by backslashes
  bool isFolder = false;
  struct stat info {};
};

struct Problem {
  bool fatal = false;        // a PATH from the command line is unusable
  std::string message;
};

// The stored name of a command-line PATH: its last component, or "" when it
// names the contents of a folder ("." or a path ending in "/." or "/..").
std::string BaseNameOf(const std::string& path);

// Walks every path. Symbolic links and special files met inside folders are
// skipped with a problem report; `exclude` (device, inode) is never taken,
// so that an archive written into a source folder does not swallow itself.
std::vector<SourceEntry> CollectSources(const std::vector<std::string>& paths,
                                        dev_t excludeDev, ino_t excludeIno, bool haveExclude,
                                        std::vector<Problem>* problems);

}  // namespace vekpack
