/*
 * Turns command-line paths into archive entries. Top-level paths are read with stat; their
 * problems are fatal. Walker then descends folders with lstat; symbolic links, special files, the
 * excluded (device, inode) and names containing a backslash are skipped, and these reports are not
 * fatal. Entries go into one vector in walk order, each folder before its contents.
 */
#include "source_tree.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vekpack {

namespace {

// Per-call walk state; `out` and `problems` point into the caller's vectors.
struct Walker {
  dev_t excludeDev;
  ino_t excludeIno;
  bool haveExclude;
  std::vector<SourceEntry>* out;
  std::vector<Problem>* problems;

  void Report(bool fatal, const std::string& text) { problems->push_back({fatal, text}); }

  bool Excluded(const struct stat& st) const {
    return haveExclude && st.st_dev == excludeDev && st.st_ino == excludeIno;
  }

  // A name component must be one piece of a backslash-separated path.
  bool UsableComponent(const std::string& diskPath, const std::string& name) {
    if (name.find('\\') != std::string::npos) {
      Report(false, diskPath + ": skipped: the name contains a backslash, which separates folders in an archive");
      return false;
    }
    return true;
  }

  void Add(const std::string& diskPath, const std::string& archiveName, const struct stat& st) {
    SourceEntry e;
    e.diskPath = diskPath;
    e.archiveName = archiveName;
    e.isFolder = S_ISDIR(st.st_mode);
    e.info = st;
    out->push_back(e);
  }

  void WalkFolder(const std::string& diskPath, const std::string& archivePrefix) {
    DIR* dir = opendir(diskPath.c_str());
    if (dir == nullptr) {
      Report(false, diskPath + ": cannot read the folder: " + strerror(errno));
      return;
    }
    std::vector<std::string> names;
    // Clearing errno before each readdir is the only way to tell a finished listing (null, errno
    // 0) from a failed one.
    errno = 0;
    while (dirent* d = readdir(dir)) {
      if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) names.push_back(d->d_name);
      errno = 0;
    }
    int listErrno = errno;
    closedir(dir);
    if (listErrno != 0) {
      Report(false, diskPath + ": cannot list the folder: " + strerror(listErrno));
      return;
    }
    // Sorting makes the order independent of what readdir returns.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string child = diskPath == "/" ? "/" + name : diskPath + "/" + name;
      struct stat st;
      // lstat, unlike the stat used for top-level paths, lets a link be seen and skipped rather
      // than followed.
      if (lstat(child.c_str(), &st) != 0) {
        Report(false, child + ": " + strerror(errno));
        continue;
      }
      // The excluded file is dropped before any check, so it produces no report.
      if (Excluded(st)) continue;
      if (S_ISLNK(st.st_mode)) {
        Report(false, child + ": skipped: symbolic link");
        continue;
      }
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
        Report(false, child + ": skipped: not a regular file or folder");
        continue;
      }
      if (!UsableComponent(child, name)) continue;
      // For example, prefix "a\b" and name "c" give "a\b\c". An empty prefix, from a path like
      // ".", puts the name at the archive root.
      std::string archiveName = archivePrefix.empty() ? name : archivePrefix + "\\" + name;
      Add(child, archiveName, st);
      // The entry is added before recursing, so a folder precedes its contents.
      if (S_ISDIR(st.st_mode)) WalkFolder(child, archiveName);
    }
  }
};

}  // namespace

// Trailing slashes are trimmed, keeping a lone "/". So "dir/sub//" gives "sub", and "/" gives "".
std::string BaseNameOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (last == "." || last == ".." || last.empty()) return "";
  return last;
}

std::vector<SourceEntry> CollectSources(const std::vector<std::string>& paths,
                                        dev_t excludeDev, ino_t excludeIno, bool haveExclude,
                                        std::vector<Problem>* problems) {
  std::vector<SourceEntry> out;
  Walker w{excludeDev, excludeIno, haveExclude, &out, problems};
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      w.Report(true, path + ": " + strerror(errno));
      continue;
    }
    std::string base = BaseNameOf(path);
    if (S_ISREG(st.st_mode)) {
      if (base.empty()) {
        w.Report(true, path + ": not a usable file name");
        continue;
      }
      if (!w.UsableComponent(path, base)) {
        // UsableComponent has just pushed a non-fatal report; for a command-line path it becomes
        // fatal.
        problems->back().fatal = true;
        continue;
      }
      w.Add(path, base, st);
    } else if (S_ISDIR(st.st_mode)) {
      // An empty base adds no folder entry; the folder's contents land at the archive root.
      if (!base.empty()) {
        if (!w.UsableComponent(path, base)) {
          problems->back().fatal = true;
          continue;
        }
        w.Add(path, base, st);
      }
      w.WalkFolder(path, base);
    } else {
      w.Report(true, path + ": not a regular file or folder");
    }
  }
  return out;
}

}  // namespace vekpack
