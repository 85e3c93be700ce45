// Memory backend: files, folders, attributes and listings of os.h over a
// tree held in this process (see memory_fs.h). Replaces the POSIX files
// backend in vek_core_memory; the process services stay POSIX's.
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/memory/memory_fs.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/text.h"

// Reports a non-NT system, so UseWideName in os.h is false here and the portable code passes
// narrow names; the wide names below are only used when the narrow one is null.
uint32_t NtMajorVersion() { return 0; }

namespace {

// What an entry costs beyond its bytes: its name and its records.
constexpr uint64_t kEntryCost = 256;
// Bound on a name's length in bytes, terminator included, and the size of the buffer a wide name
// is converted into.
constexpr size_t kPathRoom = 4096;

// One file's or folder's data, shared by its entry and every handle open on it, so truncation,
// times and attributes reach open handles. size may exceed bytes.size(): the part past the stored
// bytes is a sparse end that costs nothing against the bound.
struct Inode {
  bool dir = false;
  std::vector<uint8_t> bytes;  // the stored part; the rest up to size reads as zeros
  uint64_t size = 0;
  uint32_t attributes = 0;
  FileTime created = 0, accessed = 0, modified = 0;
};

// The map key folds ASCII case, while path and name keep the case they were created in; listings
// and MemoryFsVisit show those.
struct Entry {
  std::string path;  // as created, '/'-separated, from the root
  std::string name;  // the last component, as created
  std::shared_ptr<Inode> inode;
};

// A handle's own position, which may lie past the end of the file, and whether writes and
// truncation are allowed through it.
struct OpenFile {
  std::shared_ptr<Inode> inode;
  int64_t position = 0;
  bool write = false;
};

// A listing in progress: the keys matched when it began, read from index next on.
struct Search {
  std::vector<std::string> names;
  size_t next = 0;
  std::string folderKey;
};

// The whole tree, one per process. used counts kEntryCost for every entry but the root plus the
// stored bytes of every file, and limits.bytes bounds it.
struct State {
  MemoryFsLimits limits;
  uint64_t used = 0;
  std::map<std::string, Entry> entries;  // by key: the path in lower case; the root is ""
  std::map<intptr_t, OpenFile> open;
  // Handle numbers only increase; MemoryFsReset does not rewind them.
  intptr_t nextHandle = 3;
  std::string current;  // key of the current folder
  // Set by Resolve when ".." climbs above the root; cleared only by MemoryFsReset.
  bool escaped = false;
};

// Built on first use and never destroyed, with the root folder under the empty key; until
// MemoryFsReset runs, the bounds are MemoryFsLimits' defaults.
State& S() {
  static State* state = [] {
    State* s = new State;
    s->entries[""] = Entry{"", "", std::make_shared<Inode>()};
    s->entries[""].inode->dir = true;
    s->entries[""].inode->attributes = kAttrDirectory;
    return s;
  }();
  return *state;
}

// ASCII only: every other byte, including those of multibyte characters, is kept as it is.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// E.g. "Docs/Read.TXT" gives the key "docs/read.txt".
std::string KeyOf(const std::string& path) {
  std::string key = path;
  for (char& c : key) c = Lower(c);
  return key;
}

// E.g. "a/b/c" gives "a/b", and "a" gives "", the root.
std::string ParentKey(const std::string& key) {
  size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// The name from the root as components; false for an empty name, one too
// long, or one that climbs above the root.
bool Resolve(const char* name, const wchar16* wideName, std::vector<std::string>* parts) {
  char utf8[kPathRoom];
  // A null narrow name falls back to the wide one, converted to UTF-8 into the local buffer.
  if (name == nullptr) {
    if (wideName == nullptr || !WideToUtf8(wideName, utf8, sizeof(utf8))) {
      errno = ENOENT;
      return false;
    }
    name = utf8;
  }
  if (name[0] == 0 || strlen(name) >= kPathRoom) {
    errno = name[0] == 0 ? ENOENT : ENAMETOOLONG;
    return false;
  }
  parts->clear();
  State& s = S();
  // A name without a leading separator starts from the current folder's components; at the root
  // there are none to add.
  if (!IsPathSeparator(name[0]) && !s.current.empty()) {
    // The current folder as created.
    const std::string& path = s.entries.at(s.current).path;
    size_t start = 0;
    // The <= lets the last component, which has no slash after it, be taken: "A/b" yields "A" then
    // "b".
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      parts->push_back(path.substr(start, end - start));
      start = end + 1;
    }
  }
  // Repeated separators and "." add nothing and ".." drops the last component: with current folder
  // "a/b", "..\c" gives a, c.
  for (const char* p = name; *p != 0;) {
    while (IsPathSeparator(*p)) p++;
    const char* end = p;
    while (*end != 0 && !IsPathSeparator(*end)) end++;
    std::string part(p, size_t(end - p));
    p = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Climbing above the root is refused and remembered for MemoryFsNameEscaped.
      if (parts->empty()) {
        s.escaped = true;
        errno = EACCES;
        return false;
      }
      parts->pop_back();
      continue;
    }
    parts->push_back(part);
  }
  return true;
}

// Joins the first count components with '/'; no components give "", the root's path.
std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; i++) {
    if (i != 0) path += '/';
    path += parts[i];
  }
  return path;
}

// The pointer stays valid until that key is erased, since std::map does not move other elements on
// insert or erase.
Entry* Find(const std::string& key) {
  auto it = S().entries.find(key);
  return it == S().entries.end() ? nullptr : &it->second;
}

// errno is ENOENT when the name resolves but names nothing, else whatever Resolve set.
Entry* Lookup(const char* name, const wchar16* wideName) {
  std::vector<std::string> parts;
  if (!Resolve(name, wideName, &parts)) return nullptr;
  Entry* entry = Find(KeyOf(Join(parts, parts.size())));
  if (entry == nullptr) errno = ENOENT;
  return entry;
}

bool Charge(uint64_t amount) {
  State& s = S();
  // Written so that no sum overflows: with bytes 100 and used 90, amount 20 fails since 90 > 100 -
  // 20.
  if (amount > s.limits.bytes || s.used > s.limits.bytes - amount) {
    errno = ENOSPC;
    return false;
  }
  s.used += amount;
  return true;
}

// Clamps at zero, so releasing more than is counted leaves used at 0.
void Release(uint64_t amount) { S().used -= amount < S().used ? amount : S().used; }

// The bytes of a file that no entry and no handle holds any longer go back
// to the bound.
void Drop(std::shared_ptr<Inode>& inode) {
  // use_count 1 means this holder is the last of the entry and the handles. Only bytes.size(), the
  // stored part, was charged, so that is what returns.
  if (inode.use_count() == 1) Release(inode->bytes.size());
  inode.reset();
}

// 0 made, 2 a folder above is missing (or is a file), 1 it exists or the
// bounds are reached. *made is the new entry.
int MakeEntry(const std::vector<std::string>& parts, bool dir, Entry** made) {
  State& s = S();
  // The root itself, with no components, always exists.
  if (parts.empty()) {
    errno = EEXIST;
    return 1;
  }
  std::string path = Join(parts, parts.size());
  std::string key = KeyOf(path);
  if (Find(key) != nullptr) {
    errno = EEXIST;
    return 1;
  }
  // A missing parent or one that is a file gives 2, which MemoryFsPut and OsCreateDir tell apart
  // from an existing name.
  Entry* parent = Find(ParentKey(key));
  if (parent == nullptr || !parent->inode->dir) {
    errno = ENOENT;
    return 2;
  }
  // The entry count and kEntryCost are both checked before anything is inserted.
  if (s.entries.size() > s.limits.entries || !Charge(kEntryCost)) {
    errno = ENOSPC;
    return 1;
  }
  // The folders above keep the case they were created in.
  std::string shown = parent->path.empty() ? parts.back() : parent->path + "/" + parts.back();
  // E.g. with "Docs" existing, "docs/New" is stored as "Docs/New" under the key "docs/new".
  Entry& entry = s.entries[key];
  entry = Entry{shown, parts.back(), std::make_shared<Inode>()};
  entry.inode->dir = dir;
  entry.inode->attributes = dir ? kAttrDirectory : kAttrArchive;
  *made = &entry;
  return 0;
}

// Precondition: the key exists. Its kEntryCost returns at once, its bytes only if no handle still
// holds the inode.
void RemoveEntry(const std::string& key) {
  State& s = S();
  auto it = s.entries.find(key);
  Drop(it->second.inode);
  s.entries.erase(it);
  Release(kEntryCost);
}

OpenFile* Handle(intptr_t handle) {
  auto it = S().open.find(handle);
  if (it == S().open.end()) {
    errno = EBADF;
    return nullptr;
  }
  return &it->second;
}

// The handle starts at position 0 and shares the inode, so writes through it show under the
// entry's name.
intptr_t NewHandle(const std::shared_ptr<Inode>& inode, bool write) {
  State& s = S();
  intptr_t handle = s.nextHandle++;
  s.open[handle] = OpenFile{inode, 0, write};
  return handle;
}

bool ReadOnly(const Inode& inode) { return (inode.attributes & kAttrReadOnly) != 0; }

// Reports the name as created, narrow only; folders report size 0.
void FillFound(const Entry& entry, OsFindData* data) {
  data->wide = false;
  StrCopyBounded(data->name, entry.name.c_str(), kNameSize);
  data->wideName[0] = 0;
  data->shortName[0] = 0;
  data->size = entry.inode->dir ? 0 : entry.inode->size;
  data->attributes = entry.inode->attributes;
  data->creationTime = entry.inode->created;
  data->accessTime = entry.inode->accessed;
  data->writeTime = entry.inode->modified;
}

}  // namespace

// --- control ---------------------------------------------------------------

void MemoryFsReset(const MemoryFsLimits& limits) {
  // Handles are discarded without Drop, since used restarts at 0; the root entry stays, keeping
  // its inode's attributes and times.
  State& s = S();
  s.open.clear();
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    it = it->first.empty() ? std::next(it) : s.entries.erase(it);
  }
  s.limits = limits;
  s.used = 0;
  s.current.clear();
  s.escaped = false;
}

bool MemoryFsPut(const char* name, const void* data, size_t size) {
  std::vector<std::string> parts;
  // A name that resolves to the root cannot be a file.
  if (!Resolve(name, nullptr, &parts) || parts.empty()) return false;
  // Folders above are made shortest first; 1 (the folder exists, or the bounds were reached) is
  // passed over, as a folder left unmade makes the next step report 2.
  for (size_t n = 1; n < parts.size(); n++) {
    std::vector<std::string> above(parts.begin(), parts.begin() + long(n));
    Entry* made;
    if (MakeEntry(above, true, &made) == 2) return false;
  }
  std::string path = Join(parts, parts.size());
  // The old file goes first so its entry cost, and its bytes if no handle holds them, return
  // before the new ones are charged; open handles keep the old content.
  if (Entry* old = Find(KeyOf(path))) {
    if (old->inode->dir) return false;
    RemoveEntry(KeyOf(path));
  }
  Entry* entry;
  if (MakeEntry(parts, false, &entry) != 0) return false;
  // Content that does not fit undoes the new entry, giving back its kEntryCost.
  if (!Charge(size)) {
    RemoveEntry(KeyOf(path));
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  entry->inode->bytes.assign(bytes, bytes + size);
  entry->inode->size = size;
  return true;
}

bool MemoryFsSetCurrent(const char* folder) {
  std::vector<std::string> parts;
  if (!Resolve(folder, nullptr, &parts)) return false;
  Entry* entry = Find(KeyOf(Join(parts, parts.size())));
  // Only an existing folder qualifies.
  if (entry == nullptr || !entry->inode->dir) return false;
  S().current = KeyOf(entry->path);
  return true;
}

// Walks in key order, the lower-cased path, skipping the root.
void MemoryFsVisit(void (*visit)(void* context, const MemoryFsEntry& entry), void* context) {
  for (const auto& [key, entry] : S().entries) {
    if (key.empty()) continue;
    visit(context, MemoryFsEntry{entry.path.c_str(), entry.inode->dir, entry.inode->size, entry.inode->attributes});
  }
}

int64_t MemoryFsRead(const char* name, void* out, size_t size) {
  Entry* entry = Lookup(name, nullptr);
  if (entry == nullptr || entry->inode->dir) return -1;
  const Inode& inode = *entry->inode;
  // Copies min(size, file size): stored bytes, then zeros for the sparse end. A 10-byte file with
  // 4 stored, read into 16 bytes, copies 4, zeros 6 and returns 10.
  size_t n = inode.size < size ? size_t(inode.size) : size;
  size_t stored = inode.bytes.size() < n ? inode.bytes.size() : n;
  if (stored != 0) memcpy(out, inode.bytes.data(), stored);
  memset(static_cast<uint8_t*>(out) + stored, 0, n - stored);
  return int64_t(n);
}

uint64_t MemoryFsBytesUsed() { return S().used; }
int MemoryFsOpenHandles() { return int(S().open.size()); }
bool MemoryFsNameEscaped() { return S().escaped; }

// --- files -----------------------------------------------------------------

intptr_t OsOpenFile(const char* name, const wchar16* wideName, bool update, bool shareWrite) {
  (void)shareWrite;
  // shareWrite has no effect. Only an update open gives a writable handle, and a read-only file
  // refuses it.
  Entry* entry = Lookup(name, wideName);
  if (entry == nullptr) return kInvalidHandle;
  if (entry->inode->dir) {
    errno = EISDIR;
    return kInvalidHandle;
  }
  if (update && ReadOnly(*entry->inode)) {
    errno = EACCES;
    return kInvalidHandle;
  }
  return NewHandle(entry->inode, update);
}

intptr_t OsCreateFile(const char* name, const wchar16* wideName) {
  std::vector<std::string> parts;
  if (!Resolve(name, wideName, &parts)) return kInvalidHandle;
  Entry* entry = Find(KeyOf(Join(parts, parts.size())));
  // An existing file is truncated in place, so open handles see the same inode at size 0; a new
  // name goes through MakeEntry, which needs its folder to exist.
  if (entry != nullptr) {
    if (entry->inode->dir) {
      errno = EISDIR;
      return kInvalidHandle;
    }
    if (ReadOnly(*entry->inode)) {
      errno = EACCES;
      return kInvalidHandle;
    }
    // Truncated in place: open handles see the same file.
    Release(entry->inode->bytes.size());
    entry->inode->bytes.clear();
    entry->inode->bytes.shrink_to_fit();
    entry->inode->size = 0;
  } else if (MakeEntry(parts, false, &entry) != 0) {
    return kInvalidHandle;
  }
  // The handle is always writable.
  return NewHandle(entry->inode, true);
}

bool OsRead(intptr_t handle, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  OpenFile* file = Handle(handle);
  if (file == nullptr) return false;
  const Inode& inode = *file->inode;
  uint64_t position = uint64_t(file->position);
  // At or past the end is not a failure: true with *done 0.
  if (position >= inode.size) return true;
  // Size 100, 40 bytes stored, position 30, count 50: n is 50, 10 bytes are copied, 40 zeros
  // follow and the position ends at 80.
  uint64_t n = inode.size - position < count ? inode.size - position : count;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t stored = position < inode.bytes.size() ? inode.bytes.size() - position : 0;
  if (stored > n) stored = n;
  if (stored != 0) memcpy(out, inode.bytes.data() + position, size_t(stored));
  memset(out + stored, 0, size_t(n - stored));
  file->position += int64_t(n);
  *done = uint32_t(n);
  return true;
}

bool OsWrite(intptr_t handle, const void* buffer, uint32_t size, uint32_t* done) {
  *done = 0;
  OpenFile* file = Handle(handle);
  if (file == nullptr) return false;
  // A handle opened without update refuses writes.
  if (!file->write) {
    errno = EBADF;
    return false;
  }
  Inode& inode = *file->inode;
  uint64_t position = uint64_t(file->position);
  uint64_t end = position + size;
  uint64_t have = inode.bytes.size();
  // What fits: the bound pays for the bytes stored, zeros of a gap included.
  uint64_t room = S().limits.bytes - S().used;
  // Growth past the stored bytes is cut to the room left: have 10, room 5, position 8, size 20
  // gives end 28 needing 18 more, so fitEnd is 15, 7 bytes are written and the call fails with
  // ENOSPC.
  uint64_t fitEnd = end <= have ? end : (end - have <= room ? end : have + room);
  bool full = fitEnd < end;
  // Nothing fits past the position, e.g. position 20 with have 10 and room 5.
  if (fitEnd <= position) {
    if (full) errno = ENOSPC;
    return !full;
  }
  // resize fills any gap between the stored end and position with zeros; fitEnd - have never
  // exceeds room, so the charge stays within the bound.
  if (fitEnd > have) {
    Charge(fitEnd - have);
    inode.bytes.resize(size_t(fitEnd));
  }
  uint64_t n = fitEnd - position;
  memcpy(inode.bytes.data() + position, buffer, size_t(n));
  if (fitEnd > inode.size) inode.size = fitEnd;
  file->position += int64_t(n);
  *done = uint32_t(n);
  if (full) errno = ENOSPC;
  return !full;
}

bool OsSeek(intptr_t handle, int64_t offset, int origin, int64_t* position) {
  OpenFile* file = Handle(handle);
  if (file == nullptr) return false;
  int64_t base = origin == SeekStart ? 0 : origin == SeekCurrent ? file->position : int64_t(file->inode->size);
  // A position past the end is allowed; a negative one, or one that would overflow int64_t, fails
  // with EINVAL.
  if (origin < 0 || origin > 2 || (offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
    errno = EINVAL;
    return false;
  }
  file->position = base + offset;
  *position = file->position;
  return true;
}

bool OsTruncate(intptr_t handle) {
  OpenFile* file = Handle(handle);
  if (file == nullptr) return false;
  if (!file->write) {
    errno = EBADF;
    return false;
  }
  Inode& inode = *file->inode;
  // The file ends at the handle's position, shorter or longer than before.
  uint64_t size = uint64_t(file->position);
  // A longer file only gets a sparse end, which costs nothing.
  if (size < inode.bytes.size()) {
    Release(inode.bytes.size() - size);
    inode.bytes.resize(size_t(size));
    inode.bytes.shrink_to_fit();
  }
  inode.size = size;
  return true;
}

bool OsClose(intptr_t handle) {
  auto it = S().open.find(handle);
  if (it == S().open.end()) {
    errno = EBADF;
    return false;
  }
  // Drop comes before erase, so a deleted file held only by this handle gives its bytes back.
  Drop(it->second.inode);
  S().open.erase(it);
  return true;
}

bool OsIsDeviceOrPipe(intptr_t) { return false; }

// Times live on the inode, so they also show under the file's name.
bool OsSetFileTimes(intptr_t handle, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  OpenFile* file = Handle(handle);
  if (file == nullptr) return false;
  if (created != nullptr) file->inode->created = *created;
  if (accessed != nullptr) file->inode->accessed = *accessed;
  if (modified != nullptr) file->inode->modified = *modified;
  return true;
}

// Works on folders and read-only files alike, as only inode fields change.
bool OsSetTimesByName(const char* name, const FileTime* created, const FileTime* accessed, const FileTime* modified) {
  Entry* entry = Lookup(name, nullptr);
  if (entry == nullptr) return false;
  if (created != nullptr) entry->inode->created = *created;
  if (accessed != nullptr) entry->inode->accessed = *accessed;
  if (modified != nullptr) entry->inode->modified = *modified;
  return true;
}

bool OsCanSetFolderTimes() { return true; }

// --- names -----------------------------------------------------------------

bool OsDeleteFile(const char* name, const wchar16* wideName) {
  Entry* entry = Lookup(name, wideName);
  if (entry == nullptr) return false;
  // Folders are refused too; the bytes return when the last handle on the file closes.
  if (entry->inode->dir || ReadOnly(*entry->inode)) {
    errno = EACCES;
    return false;
  }
  RemoveEntry(KeyOf(entry->path));
  return true;
}

bool OsRenameFile(const char* from, const char* to) {
  // The source may be a file or a folder; a folder moves with everything below it.
  Entry* source = Lookup(from, nullptr);
  if (source == nullptr) return false;
  std::vector<std::string> parts;
  if (!Resolve(to, nullptr, &parts) || parts.empty()) return false;
  std::string oldKey = KeyOf(source->path);
  std::string newPath = Join(parts, parts.size());
  std::string newKey = KeyOf(newPath);
  // Never over an existing name, never into itself.
  if (Find(newKey) != nullptr || newKey.compare(0, oldKey.size() + 1, oldKey + "/") == 0) {
    errno = EEXIST;
    return false;
  }
  Entry* parent = Find(ParentKey(newKey));
  if (parent == nullptr || !parent->inode->dir) {
    errno = ENOENT;
    return false;
  }
  std::string shown = parent->path.empty() ? parts.back() : parent->path + "/" + parts.back();
  const size_t oldPathSize = source->path.size();  // the source entry goes in the walk
  State& s = S();
  std::vector<std::pair<std::string, Entry>> moved;
  // Matching entries are taken out and collected, then reinserted, so the walk never meets one it
  // has just moved. "Old" to "New\X": keys "old" and "old/f" become "new/x" and "new/x/f", paths
  // "New/X" and "New/X/f".
  for (auto it = s.entries.begin(); it != s.entries.end();) {
    const std::string& key = it->first;
    if (key == oldKey || key.compare(0, oldKey.size() + 1, oldKey + "/") == 0) {
      Entry entry = it->second;
      std::string rest = entry.path.substr(oldPathSize);
      entry.path = shown + rest;
      // Only the moved entry itself takes the new last component as its name.
      if (rest.empty()) entry.name = parts.back();
      moved.emplace_back(newKey + key.substr(oldKey.size()), entry);
      it = s.entries.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, entry] : moved) s.entries[key] = entry;
  // A current folder at or under the source follows it.
  if (s.current == oldKey || s.current.compare(0, oldKey.size() + 1, oldKey + "/") == 0) {
    s.current = newKey + s.current.substr(oldKey.size());
  }
  return true;
}

int OsCreateDir(const char* name, const wchar16* wideName) {
  std::vector<std::string> parts;
  // A name that cannot be resolved gives 1; otherwise MakeEntry's codes.
  if (!Resolve(name, wideName, &parts)) return 1;
  Entry* entry;
  return MakeEntry(parts, true, &entry);
}

uint32_t OsGetAttributes(const char* name, const wchar16* wideName) {
  Entry* entry = Lookup(name, wideName);
  return entry == nullptr ? kInvalidAttributes : entry->inode->attributes;
}

bool OsSetAttributes(const char* name, const wchar16* wideName, uint32_t attributes) {
  Entry* entry = Lookup(name, wideName);
  if (entry == nullptr) return false;
  // The directory bit follows the entry's kind, whatever the caller passes.
  entry->inode->attributes = (attributes & ~kAttrDirectory) | (entry->inode->dir ? kAttrDirectory : 0);
  return true;
}

// --- listings --------------------------------------------------------------

intptr_t OsFindFirst(const char* pattern, const wchar16* widePattern, OsFindData* data) {
  char utf8[kPathRoom];
  if (pattern == nullptr) {
    // A null narrow pattern falls back to the wide one in UTF-8.
    if (widePattern == nullptr || !WideToUtf8(widePattern, utf8, sizeof(utf8))) return kInvalidHandle;
    pattern = utf8;
  }
  const char* namePart = NamePart(pattern);
  // A pattern ending in a separator names nothing to list.
  if (namePart[0] == 0) {
    errno = ENOENT;
    return kInvalidHandle;
  }
  if (strpbrk(namePart, "*?") == nullptr) {
    // One name, with the case it was given in.
    Entry* entry = Lookup(pattern, nullptr);
    if (entry == nullptr) return kInvalidHandle;
    FillFound(*entry, data);
    StrCopyBounded(data->name, namePart, kNameSize);
    // A handle with no names: its first OsFindNext returns false, yet it still needs OsFindClose.
    Search* search = new Search;
    search->next = 1;
    return reinterpret_cast<intptr_t>(search);
  }
  std::string folder(pattern, size_t(namePart - pattern));
  std::vector<std::string> parts;
  // With no folder part the current folder is listed.
  if (folder.empty()) {
    if (!Resolve(".", nullptr, &parts)) return kInvalidHandle;
  } else if (!Resolve(folder.c_str(), nullptr, &parts)) {
    return kInvalidHandle;
  }
  std::string folderKey = KeyOf(Join(parts, parts.size()));
  Entry* dir = Find(folderKey);
  if (dir == nullptr || !dir->inode->dir) {
    errno = ENOENT;
    return kInvalidHandle;
  }
  Search* search = new Search;
  search->folderKey = folderKey;
  // Keys under a folder share its prefix and, sorted, lie together from lower_bound on; the first
  // key without the prefix ends the scan.
  std::string prefix = folderKey.empty() ? std::string() : folderKey + "/";
  State& s = S();
  for (auto it = s.entries.lower_bound(prefix); it != s.entries.end(); ++it) {
    const std::string& key = it->first;
    if (key.compare(0, prefix.size(), prefix) != 0) break;
    // Skipped: the root's empty key when listing the root, and anything more than one level down.
    if (key.size() == prefix.size() || key.find('/', prefix.size()) != std::string::npos) continue;
    // Patterns match the name as created; keys are kept and looked up again as the listing is
    // read.
    if (MatchWildcard(namePart, it->second.name.c_str())) search->names.push_back(key);
  }
  // The handle is the Search's address; an empty result frees it and fails with ENOENT.
  intptr_t handle = reinterpret_cast<intptr_t>(search);
  if (OsFindNext(handle, data)) return handle;
  OsFindClose(handle);
  errno = ENOENT;
  return kInvalidHandle;
}

bool OsFindNext(intptr_t handle, OsFindData* data) {
  // next counts the names already handed out, found or skipped.
  Search* search = reinterpret_cast<Search*>(handle);
  while (search->next < search->names.size()) {
    Entry* entry = Find(search->names[search->next++]);
    if (entry == nullptr) continue;  // gone in between
    FillFound(*entry, data);
    return true;
  }
  return false;
}

// Frees the Search behind a handle OsFindFirst returned.
void OsFindClose(intptr_t handle) { delete reinterpret_cast<Search*>(handle); }
