/*
 * Packs the collected inputs into one archive. Packer::Run loads the self-extractor stub (branded
 * or given a message catalogue when asked) and the comment, then collects sources and builds every
 * name field. It then writes, in order, the stub, main header, comment sub-block, entries with
 * their security and stream sub-blocks, and the end block into an OutputFile. File data passes
 * through one shared encoder, so a solid archive continues from the previous file; stored plain
 * files are streamed straight from disk. If any fixture option named no entry, the run aborts;
 * otherwise the file is split into volumes or committed. The result is 0, 1 when inputs were
 * skipped, or 2 on failure.
 */
#include "pack_archive.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <set>

#include "../progress_line.h"
#include "aes_encryptor.h"
#include "block_format.h"
#include "entry_time.h"
#include "platform/crc32.h"
#include "lz_encoder.h"
#include "name_field.h"
#include "output_file.h"
#include "sfx_brand.h"
#include "source_tree.h"
#include "volume_writer.h"

namespace vekpack {

namespace {

// Pseudo-names that the corruption options accept for the comment sub-block and the main header,
// which are not entries.
constexpr char kCommentTarget[] = "<comment>";
constexpr char kMainTarget[] = "<main>";

// An input that could not be read as it was when the walk saw it.
struct InputFailure {
  std::string message;
};

// Reads until end of file instead of relying on the fstat size. On failure, out may hold part of
// the file, and the descriptor is closed on every path.
bool ReadWholeFile(const std::string& path, Bytes* out, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  out->clear();
  // Room for the whole file at once: growing by doubling would hold two
  // copies of a large file while it moves.
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size > 0) out->reserve(size_t(info.st_size));
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": read error: " + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), buf, buf + n);
  }
  close(fd);
  return true;
}

// Names given to the fixture options, matched against the stored names.
class TargetSet {
 public:
  // Every '/' becomes '\\', so either separator matches the stored form. Hit marks every equal
  // target as used and reports whether one existed. Unused lists the others in the order given.
  explicit TargetSet(const std::vector<std::string>& names) {
    for (std::string n : names) {
      std::replace(n.begin(), n.end(), '/', '\\');
      targets_.push_back({n, false});
    }
  }
  bool Hit(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    bool hit = false;
    for (auto& t : targets_)
      if (t.first == name) hit = t.second = true;
    return hit;
  }
  std::vector<std::string> Unused() const {
    std::vector<std::string> out;
    for (auto& t : targets_)
      if (!t.second) out.push_back(t.first);
    return out;
  }

 private:
  std::vector<std::pair<std::string, bool>> targets_;
};

// The system gave no random bytes for a salt.
struct NoRandomSource : std::exception {
  const char* what() const noexcept override { return "the system's random source failed"; }
};

// PrepareNames sets exactly one of source and raw. Both point into sources_ or the options, which
// must stay unchanged while entries are held.
struct PendingEntry {
  const SourceEntry* source = nullptr;  // null for a raw entry
  const RawEntry* raw = nullptr;
  std::string displayName;              // UTF-8 stored name
  NameField name;
};

// Runs once per archive. The counters and flags below carry state from one entry to the next, so
// entries must be written in order through Run.
class Packer {
 public:
  Packer(const PackOptions& o, std::ostream& log)
      : o_(o), log_(log), corruptData_(o.corruptDataCrc), corruptHeader_(o.corruptHeaderCrc) {
    // Headers use the key scheme of the entries' method version.
    cipherVersion_ = o.methodVersion.value_or(kDefaultMethodVersion) >= 36 ? 36 : 29;
    // Level 0 leaves encoder_ empty, so every entry is stored. Unless PPM was chosen explicitly,
    // it is automatic from level 5 and off below.
    if (o.level > 0) {
      LzOptions lz = o.lz;
      lz.level = o.level;
      PpmOptions ppm = o.ppm;
      if (!o.ppmChosen) ppm.use = o.level >= 5 ? PpmOptions::Use::Auto : PpmOptions::Use::Off;
      encoder_ = std::make_unique<MixedEncoder>(lz, ppm);
    }
  }

  int Run() {
    Bytes stub;
    // Stub, catalogue and comment are checked before any input is collected or the output is
    // created, so their errors write nothing.
    if (o_.sfxStub && !LoadStub(&stub)) return 2;
    if (o_.sfxMessages && !AppendCatalog(&stub)) return 2;
    Bytes comment;
    bool haveComment = false;
    if (!LoadComment(&comment, &haveComment)) return 2;

    struct stat archiveInfo;
    // stat fails when the archive does not exist yet. In that case zeros and a false flag go to
    // CollectSources instead of its device and inode.
    bool haveExclude = stat(o_.archive.c_str(), &archiveInfo) == 0;
    std::vector<Problem> problems;
    sources_ = CollectSources(o_.paths, haveExclude ? archiveInfo.st_dev : 0,
                              haveExclude ? archiveInfo.st_ino : 0, haveExclude, &problems);
    bool fatal = false;
    // Every problem is reported before the decision. Any problem makes the final status 1; a fatal
    // one stops the run here.
    for (const Problem& p : problems) {
      Error(p.message);
      fatal = fatal || p.fatal;
    }
    skipped_ = !problems.empty();
    if (fatal) {
      Error("nothing written");
      return 2;
    }
    std::vector<PendingEntry> entries;
    if (!PrepareNames(&entries)) return 2;
    progress_.Enable(!o_.quiet);
    // The progress total counts disk files only; raw entries and folders add nothing.
    for (const PendingEntry& e : entries)
      if (e.source != nullptr && !e.source->isFolder) inputTotal_ += uint64_t(e.source->info.st_size);

    OutputFile out;
    std::string error;
    if (!out.Create(o_.archive, &error)) {
      Error(error);
      return 2;
    }
    try {
      out.Write(stub);
      // Truncation counts from the main header, after the stub. With a 1000-byte stub and a
      // truncation of 50, a longer file is cut to 1050 bytes.
      uint64_t archiveStart = out.Position();
      uint16_t mainFlags = (o_.solid ? kMainSolidFlag : 0) | (o_.encryptHeaders ? kMainEncryptedHeadersFlag : 0);
      // The main header's check is broken through the <main> pseudo-name, tested with Contains
      // rather than through corruptHeader_.
      out.Write(BuildArchiveStart(mainFlags, Contains(o_.corruptHeaderCrc, kMainTarget),
                                  o_.encryptHeaders ? cipherVersion_ : -1));
      if (haveComment) WriteComment(out, comment);
      for (const PendingEntry& e : entries) WriteEntry(out, e);
      WriteHeader(out, BuildEndBlock());
      if (o_.truncate && archiveStart + *o_.truncate < out.Position())
        out.Truncate(archiveStart + *o_.truncate);
    } catch (const OutputFile::WriteFailure& f) {
      Error(f.message);
      return 2;
    } catch (const std::exception& ex) {
      Error(std::string("compression failed: ") + ex.what());
      return 2;
    }
    // Any return with status 2 from here on leaves the temporary file to the OutputFile
    // destructor, so no archive appears.
    progress_.Clear();
    bool unusedTargets = false;
    for (size_t i = 0; i < o_.ntfsBlocks.size(); i++) {
      // An NTFS block whose entry was never written is an error, named after the option that gave
      // it.
      if (ntfsUsed_.count(i) != 0) continue;
      Error(std::string(o_.ntfsBlocks[i].streamName.empty() ? "--acl" : "--stream") + ": no entry named " +
            o_.ntfsBlocks[i].entry);
      unusedTargets = true;
    }
    for (const std::string& n : corruptData_.Unused()) {
      // The comment pseudo-name is tested with Contains in WriteComment, never with Hit, so
      // commentCorrupted_ stands in for its use.
      if (n == kCommentTarget && commentCorrupted_) continue;
      Error("--corrupt-data-crc: no entry named " + n);
      unusedTargets = true;
    }
    for (const std::string& n : corruptHeader_.Unused()) {
      if (n == kMainTarget || (n == kCommentTarget && commentCorrupted_)) continue;
      Error("--corrupt-header-crc: no entry named " + n);
      unusedTargets = true;
    }
    if (unusedTargets) {
      Error("nothing written");
      return 2;
    }
    if (o_.volumeSize) {
      SplitSettings split;
      split.volumeSize = *o_.volumeSize;
      split.oldNaming = o_.oldVolumeNaming;
      split.sfx = o_.sfxStub.has_value();
      split.verbose = o_.verbose;
      // Volumes are cut from the finished temporary file, so splitting starts only after every
      // check has passed.
      if (!WriteVolumes(out, stub.size(), o_.archive, split, log_, &error)) {
        Error(error);
        Error("nothing written");
        return 2;
      }
    } else if (!out.Commit(o_.sfxStub.has_value(), &error)) {
      Error(error);
      return 2;
    }
    return skipped_ ? 1 : 0;
  }

 private:
  // Exact comparison, without the separator normalisation of TargetSet.
  static bool Contains(const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  void Error(const std::string& text) {
    // Clears the progress line before logging, so the message starts on its own line.
    progress_.Clear();
    log_ << "vekpack: " << text << "\n";
  }

  // Input bytes read so far, against all of them.
  void Progress(uint64_t bytes) {
    inputDone_ += bytes;
    // The done count is clamped to the total, and an empty total shows 100. For example, 50 of 200
    // bytes shows 25.
    progress_.Show(inputTotal_ == 0 ? 100 : uint32_t(std::min<uint64_t>(inputDone_, inputTotal_) * 100 / inputTotal_),
                   inputDone_);
  }

  // Each salt is eight random bytes. A failing random source throws instead of going on without a
  // salt.
  static Bytes NewSalt() {
    Bytes salt(8);
    if (!RandomBytes(salt.data(), salt.size())) throw NoRandomSource();
    return salt;
  }

  // With encrypted headers every block after the main header is stored as
  // a salt of its own and the header encrypted under it.
  void WriteHeader(OutputFile& out, Bytes header) {
    // The salt is written just before the header it encrypts. cipherVersion_ picks one key scheme
    // for every header.
    if (o_.encryptHeaders) {
      Bytes salt = NewSalt();
      EncryptWithPassword(o_.password, salt.data(), cipherVersion_ >= 36, &header);
      out.Write(salt);
    }
    out.Write(header);
  }

  // Encrypts an entry's data under a new salt, which the header carries.
  void Encrypt(EntryHeader& h, Bytes* data) {
    // Must run before BuildEntryHeader, which has to see the salt and the flag. It must also run
    // after h.methodVersion is final, since the version chooses the key scheme.
    h.salt = NewSalt();
    h.flags |= kEncryptedFlag;
    EncryptWithPassword(o_.password, h.salt.data(), h.methodVersion >= 36, data);
  }

  bool LoadStub(Bytes* stub) {
    std::string error;
    if (!ReadWholeFile(*o_.sfxStub, stub, &error)) {
      Error(error);
      return false;
    }
    // Branding runs first, so the marker and size checks apply to the branded stub.
    if (o_.brand.Any() && !Brand(stub)) return false;
    long at = FindMarker(*stub);
    if (at >= 0) {
      Error(*o_.sfxStub + ": the stub contains the archive marker at offset " +
            std::to_string(at) + "; the self-extractor would take it for its archive");
      return false;
    }
    // A size of 0 passes. Sizes of 1..6 bytes, or above kMaxStubSize, fail.
    if (stub->size() > kMaxStubSize || (stub->size() > 0 && stub->size() < 7)) {
      Error(*o_.sfxStub + ": a stub of " + std::to_string(stub->size()) +
            " bytes would hide the archive from the self-extractor (0 or 7.." +
            std::to_string(kMaxStubSize) + " bytes work)");
      return false;
    }
    return true;
  }

  // The stub looks for its catalogue in its first 64 overlapping chunks of
  // 8192 bytes, before the archive; the catalogue is read from its marker
  // on, at most 65536 bytes.
  bool AppendCatalog(Bytes* stub) {
    static const std::string kMark = "***messages**";
    const std::string& name = *o_.sfxMessages;
    Bytes text;
    std::string error;
    if (!ReadWholeFile(name, &text, &error)) {
      Error(error);
      return false;
    }
    // The catalogue must start with kMark and be at most 65536 bytes. The stub must not already
    // contain kMark and must end within kMaxCatalogStart, because the catalogue is appended right
    // after it.
    if (text.size() < kMark.size() || !std::equal(kMark.begin(), kMark.end(), text.begin())) {
      Error(name + ": a message catalogue begins with ***messages***");
      return false;
    }
    if (text.size() > 65536) {
      Error(name + ": " + std::to_string(text.size()) +
            " bytes; the self-extractor reads at most 65536 bytes of a catalogue");
      return false;
    }
    if (FindMarker(text) >= 0) {
      Error(name + ": the catalogue contains the archive marker");
      return false;
    }
    if (std::search(stub->begin(), stub->end(), kMark.begin(), kMark.end()) != stub->end()) {
      Error(*o_.sfxStub + ": the stub carries a message catalogue already");
      return false;
    }
    if (stub->size() > kMaxCatalogStart) {
      Error(*o_.sfxStub + ": the self-extractor finds a catalogue only in its first " +
            std::to_string(kMaxCatalogStart) + " bytes");
      return false;
    }
    stub->insert(stub->end(), text.begin(), text.end());
    // The size limit is checked again, on the stub with the catalogue appended.
    if (stub->size() > kMaxStubSize) {
      Error("stub and catalogue together would hide the archive from the self-extractor (at most " +
            std::to_string(kMaxStubSize) + " bytes work)");
      return false;
    }
    return true;
  }

  // Both checks only parse the file. The parsed result is dropped, and the original bytes are what
  // gets branded.
  static bool CheckIcon(const Bytes& in, std::string* error) {
    std::vector<IconImage> images;
    return ParseIcoFile(in, &images, error);
  }
  static bool CheckPicture(const Bytes& in, std::string* error) {
    Bytes dib;
    return BitmapFromBmp(in, &dib, error);
  }
  bool ReadBrandFile(const std::optional<std::string>& path, bool (*check)(const Bytes&, std::string*),
                     std::optional<Bytes>* out) {
    // An absent option is not an error and leaves out untouched.
    if (!path) return true;
    Bytes data;
    std::string error;
    if (!ReadWholeFile(*path, &data, &error)) {
      Error(error);
      return false;
    }
    if (!check(data, &error)) {
      Error(*path + ": " + error);
      return false;
    }
    *out = std::move(data);
    return true;
  }

  // Replaces the stub by a branded copy; the stub's file stays as it is.
  bool Brand(Bytes* stub) {
    const BrandOptions& o = o_.brand;
    Branding b;
    b.admin = o.admin;
    std::string error;
    if (!ReadBrandFile(o.icon, CheckIcon, &b.icon) || !ReadBrandFile(o.picture, CheckPicture, &b.picture))
      return false;
    if (o.product) {
      b.version = VersionText{*o.product, *o.version, o.company.value_or(""), o.description.value_or("")};
      Bytes unused;
      // The resource is built here only to validate the version text; BrandStub receives the text,
      // not these bytes.
      if (!BuildVersionResource(*b.version, &unused, &error)) {
        Error("--sfx-version: " + error);
        return false;
      }
    }
    Bytes branded;
    std::string note;
    if (!BrandStub(*stub, b, &branded, &note, &error)) {
      Error(*o_.sfxStub + ": cannot brand this stub: " + error);
      return false;
    }
    if (branded.size() > kMaxStubSize) {
      Error("the branded stub has " + std::to_string(branded.size()) + " bytes; beyond " +
            std::to_string(kMaxStubSize) + " the self-extractor cannot find its archive (use a smaller "
            "icon or picture)");
      return false;
    }
    // A note from BrandStub is only logged and does not stop the run.
    if (!note.empty()) log_ << "vekpack: note: " << note << "\n";
    *stub = std::move(branded);
    return true;
  }

  bool LoadComment(Bytes* comment, bool* have) {
    std::string text;
    // A comment file takes precedence over comment text.
    if (o_.commentFile) {
      Bytes raw;
      std::string error;
      if (!ReadWholeFile(*o_.commentFile, &raw, &error)) {
        Error(error);
        return false;
      }
      text.assign(raw.begin(), raw.end());
    } else if (o_.commentText) {
      text = *o_.commentText;
    } else {
      *have = false;
      return true;
    }
    *have = true;
    if (o_.commentUtf16) {
      std::u16string wide;
      if (!Utf8ToUtf16(text, &wide)) {
        Error("the comment is not valid UTF-8, so it cannot be stored as UTF-16");
        return false;
      }
      // A byte order mark would become part of the script's first line.
      if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
      comment->clear();
      for (char16_t u : wide) Put16(*comment, u);
    } else {
      comment->assign(text.begin(), text.end());
    }
    // The stored comment must stay below 0xFFFFFFFF bytes, whichever form it has.
    if (comment->size() >= 0xFFFFFFFFu) {
      Error("the comment is too long");
      return false;
    }
    return true;
  }

  // Builds every name field before writing, so that name problems are
  // reported and skipped up front.
  bool PrepareNames(std::vector<PendingEntry>* entries) {
    // seen holds stored names exactly as given. The duplicate check therefore runs before any
    // separator normalisation and covers disk and raw entries together, disk entries first.
    std::set<std::string> seen;
    // Takes the entry by value. A rejected entry is dropped with skipped_ set; an accepted one is
    // moved into entries.
    auto add = [&](PendingEntry e, const std::string& where) {
      std::u16string wide;
      std::string error;
      // Two PATHs with the same last component would extract over each other.
      if (!seen.insert(e.displayName).second) {
        Error(where + ": skipped: another input is stored as " + e.displayName);
        skipped_ = true;
        return;
      }
      if (!Utf8ToUtf16(e.displayName, &wide)) {
        Error(where + ": skipped: the name is not valid UTF-8");
        skipped_ = true;
        return;
      }
      if (!BuildNameField(wide, o_.names, &e.name, &error)) {
        Error(where + ": skipped: " + error);
        skipped_ = true;
        return;
      }
      entries->push_back(std::move(e));
    };
    for (const SourceEntry& s : sources_) {
      PendingEntry e;
      // Points into sources_, which must not change while the entries are in use.
      e.source = &s;
      e.displayName = s.archiveName;
      add(std::move(e), s.diskPath);
    }
    for (const RawEntry& r : o_.rawEntries) {
      // An unreadable raw source fails the whole run with status 2, whereas a bad name only skips
      // its entry.
      if (!r.source.empty() && access(r.source.c_str(), R_OK) != 0) {
        Error(r.source + ": " + strerror(errno) + " (content of --raw-name " + r.name + ")");
        return false;
      }
      PendingEntry e;
      e.raw = &r;
      e.displayName = r.name;
      add(std::move(e), "--raw-name " + r.name);
    }
    return true;
  }

  // Host system and method version from the options override the header defaults. Calling Hit here
  // marks the name as used for the header-corruption check.
  EntryHeader NewHeader(const PendingEntry& e) {
    EntryHeader h;
    h.nameField = e.name.bytes;
    if (e.name.unicode) h.flags |= kUnicodeNameFlag;
    if (o_.hostSystem) h.hostSystem = uint8_t(*o_.hostSystem);
    if (o_.methodVersion) h.methodVersion = uint8_t(*o_.methodVersion);
    h.forceLargeSizes = o_.forceLargeSizes;
    h.breakHeaderCheck = corruptHeader_.Hit(e.displayName);
    return h;
  }

  void WriteComment(OutputFile& out, const Bytes& comment) {
    // The comment's corruption flags come from exact matches of <comment> in the option lists.
    bool badData = Contains(o_.corruptDataCrc, kCommentTarget);
    bool badHeader = Contains(o_.corruptHeaderCrc, kCommentTarget);
    commentCorrupted_ = badData || badHeader;
    // Sub-block flag 1 marks a UTF-16 comment.
    WriteSubBlock(out, "CMT", {}, comment, o_.commentUtf16 ? 1 : 0, badData, badHeader);
  }

  // A sub-block of type `type` with `content`, packed with an encoder of
  // its own (its decoder starts afresh).
  void WriteSubBlock(OutputFile& out, const char* type, const Bytes& extra, const Bytes& content,
                     uint32_t subFlags, bool badData, bool badHeader) {
    // The CRC covers the unpacked content. A fresh LzEncoder packs the content, so the shared
    // encoder_ and its solid state stay untouched, and the packed form is kept even when larger.
    EntryHeader h;
    h.blockType = kTypeSub;
    h.nameField.assign(type, type + strlen(type));
    h.extraData = extra;
    h.attributes = subFlags;
    h.unpackedSize = content.size();
    h.contentCrc = ~Crc32Update(0xFFFFFFFF, content.data(), content.size());
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    h.dosTime = MakeEntryTime(now).dosTime;
    Bytes packed;
    const Bytes* data = &content;
    // Empty content or level 0 is stored, keeping the header's default method code and version.
    if (o_.level > 0 && !content.empty()) {
      LzOptions lz = o_.lz;
      lz.level = o_.level;
      LzEncoder encoder(lz);
      packed = encoder.Compress(content.data(), content.size(), false);
      h.methodCode = uint8_t(kMethodStored + o_.level);
      h.methodVersion = LzEncoder::kMethodVersion;
      data = &packed;
    }
    // An encrypted comment in an archive with plain headers could not be
    // read before the password is known, so only -hp encrypts it.
    Bytes encrypted;
    if (o_.encryptHeaders && !data->empty()) {
      encrypted = *data;
      Encrypt(h, &encrypted);
      data = &encrypted;
    }
    h.packedSize = data->size();
    // The flip comes after the CRC is computed, so only the lowest bit differs from the real
    // value.
    if (badData) h.contentCrc ^= 1;
    h.breakHeaderCheck = badHeader;
    WriteHeader(out, BuildEntryHeader(h));
    out.Write(*data);
  }

  // The security descriptor and streams given for the entry just written.
  void WriteNtfsBlocks(OutputFile& out, const std::string& displayName) {
    // Every block naming this entry is written, in option order. Names are compared with '/'
    // turned into '\\'.
    std::string stored = displayName;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    for (size_t i = 0; i < o_.ntfsBlocks.size(); i++) {
      const NtfsBlock& b = o_.ntfsBlocks[i];
      std::string target = b.entry;
      std::replace(target.begin(), target.end(), '/', '\\');
      if (target != stored) continue;
      ntfsUsed_.insert(i);
      Bytes content;
      std::string error;
      // An unreadable block source aborts the whole run as a write failure rather than skipping
      // the entry.
      if (!ReadWholeFile(b.source, &content, &error)) throw OutputFile::WriteFailure{error};
      const bool stream = !b.streamName.empty();
      Bytes extra;
      if (stream) {
        // The stream part of the file's name, colon included, as UTF-16.
        std::u16string wide;
        if (!Utf8ToUtf16(":" + b.streamName, &wide)) throw OutputFile::WriteFailure{"--stream: the name is not UTF-8"};
        for (char16_t u : wide) Put16(extra, u);
      }
      // Gives the corruption options a name for each sub-block: the stored name prefixed by <stm>
      // or <acl>.
      std::string tag = std::string(stream ? "<stm>" : "<acl>") + displayName;
      WriteSubBlock(out, stream ? "STM" : "ACL", extra, content, 0, corruptData_.Hit(tag), corruptHeader_.Hit(tag));
    }
  }

  void WriteEntry(OutputFile& out, const PendingEntry& e) {
    if (o_.verbose) {
      progress_.Clear();
      log_ << "adding " << e.displayName << "\n";
    }
    // Disk entries carry the file's modification time; raw entries carry the current time.
    EntryHeader h = NewHeader(e);
    timespec mtime{};
    if (e.source) {
      mtime = e.source->info.st_mtim;
    } else {
      clock_gettime(CLOCK_REALTIME, &mtime);
    }
    EntryTime t = MakeEntryTime(mtime);
    h.dosTime = t.dosTime;
    h.timeRecord = t.timeRecord;

    // Folders get a header and their sub-blocks but no data, and they never count in fileCount_.
    // The data-corruption option can still flip the folder's CRC field.
    if (e.source && e.source->isFolder) {
      h.flags |= kFolderFlags;
      h.attributes = kAttrFolderBit;
      if (corruptData_.Hit(e.displayName)) h.contentCrc ^= 1;
      WriteHeader(out, BuildEntryHeader(h));
      WriteNtfsBlocks(out, e.displayName);
      return;
    }
    // Windows read-only follows the owner's write permission. Folders never
    // get it: on Windows it does not protect a folder, and a read-only
    // folder made before its contents would keep them from being created.
    h.attributes = kAttrArchiveBit;
    if (e.source && !(e.source->info.st_mode & S_IWUSR)) h.attributes |= kAttrReadOnlyBit;
    // fileCount_ counts files written successfully, so the first file actually written, not the
    // first one tried, starts the solid chain.
    if (o_.solid && fileCount_ > 0) h.flags |= kSolidEntryFlag;

    // Start of this entry: the point the archive is cut back to if its input fails.
    uint64_t start = out.Position();
    bool streamed = false;
    try {
      if (e.raw) {
        Bytes content;
        if (e.raw->source.empty()) {
          std::string text = "raw entry " + e.raw->name + "\n";
          content.assign(text.begin(), text.end());
        } else {
          std::string error;
          if (!ReadWholeFile(e.raw->source, &content, &error)) throw InputFailure{error};
        }
        WriteData(out, h, content, e.displayName);
      } else if ((encoder_ && e.source->info.st_size > 0) || !o_.password.empty()) {
        // Encrypted data and headers are built in memory: a header streamed
        // ahead could not be rewritten in place once encrypted.
        Bytes content;
        std::string error;
        // Read into memory when the file will be compressed or encrypted. Its length must still
        // match the size the walk saw.
        if (!ReadWholeFile(e.source->diskPath, &content, &error)) throw InputFailure{error};
        if (content.size() != uint64_t(e.source->info.st_size))
          throw InputFailure{e.source->diskPath + ": the file changed while it was read"};
        WriteData(out, h, content, e.displayName);
      } else {
        // Only stored, unencrypted disk files reach this path.
        StreamStored(out, h, e);
        streamed = true;
      }
      fileCount_++;
      // Streamed files already reported progress chunk by chunk in StreamStored, so counting them
      // here would count them twice.
      if (!streamed) Progress(e.source ? uint64_t(e.source->info.st_size) : 0);
      WriteNtfsBlocks(out, e.displayName);
    } catch (const InputFailure& f) {
      Error(f.message + "; skipped");
      skipped_ = true;
      // Removes the partial header and data of this entry. fileCount_ was not raised, so the next
      // file takes this one's place in the solid order.
      out.Truncate(start);
    }
  }

  // The filter options for a file: --filter, or the mode of the first
  // --filter-file pattern that matches its stored name or last name part.
  FilterOptions FiltersFor(const std::string& name) const {
    // Fields other than the five copied below keep their --filter values. Patterns are tried in
    // order against the whole stored name and the part after its last separator. With fnmatch
    // flags of 0, '*' also matches separators.
    FilterOptions f = o_.filters;
    size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    for (const FileFilter& one : o_.fileFilters) {
      if (fnmatch(one.pattern.c_str(), name.c_str(), 0) == 0 || fnmatch(one.pattern.c_str(), last.c_str(), 0) == 0) {
        f.mode = one.filters.mode;
        f.channels = one.filters.channels;
        f.program = one.filters.program;
        f.customCode = one.filters.customCode;
        f.customGlobal = one.filters.customGlobal;
        break;
      }
    }
    return f;
  }

  // Compresses `content` (stored when the level is 0, the content is empty,
  // or, outside solid archives, when packing does not make it smaller).
  void WriteData(OutputFile& out, EntryHeader& h, const Bytes& content, const std::string& name) {
    h.unpackedSize = content.size();
    // The CRC always covers the original content, before any filter or compression.
    h.contentCrc = ~Crc32Update(0xFFFFFFFF, content.data(), content.size());
    if (corruptData_.Hit(name)) h.contentCrc ^= 1;
    Bytes packed;
    const Bytes* data = &content;
    if (encoder_ && !content.empty()) {
      // The encoder continues from its earlier state only in a solid archive, and only after
      // something has already passed through it.
      bool continueSolid = o_.solid && compressedCount_ > 0;
      std::vector<FilterRecordPlan> records;
      Bytes transformed;
      std::vector<FilterBlock> blocks;
      FilterOptions filters = FiltersFor(name);
      blocks = PlanFilters(content.data(), content.size(), filters);
      if (!blocks.empty() && ApplyFilters(content.data(), content.size(), blocks, filters, &transformed, &records)) {
        // Filter records counted before this call, so the verbose line shows how many of this
        // file's records went into PPM blocks.
        const uint64_t inPpm = encoder_->Stats().filterRecords;
        packed = encoder_->CompressWithFilters(transformed.data(), transformed.size(), continueSolid, records);
        if (o_.verbose) {
          log_ << "  " << records.size() << " filter records (" << encoder_->Stats().filterRecords - inPpm
               << " in PPM blocks)\n";
        }
      } else {
        packed = encoder_->Compress(content.data(), content.size(), continueSolid);
      }
      // Counted even when the packed form is then dropped, since the encoder has already consumed
      // the content.
      compressedCount_++;
      // The packed form is used in solid archives, with the always-pack option, or when it is
      // smaller. Otherwise it is dropped: 1010 packed bytes for 1000 bytes of content leave the
      // entry stored.
      if (o_.solid || o_.alwaysPack || packed.size() < content.size()) {
        h.methodCode = uint8_t(kMethodStored + o_.level);
        // An explicit method version from the options is kept.
        if (!o_.methodVersion) h.methodVersion = LzEncoder::kMethodVersion;
        data = &packed;
      }
    }
    Bytes encrypted;
    // Empty content is never encrypted, so an empty file gets no salt in its header.
    if (!o_.password.empty() && !content.empty()) {
      encrypted = *data;
      Encrypt(h, &encrypted);
      data = &encrypted;
    }
    h.packedSize = data->size();
    WriteHeader(out, BuildEntryHeader(h));
    out.Write(*data);
  }

  // Stored data straight from the disk, without holding the file in memory:
  // the header goes first and is rewritten with the CRC at the end.
  void StreamStored(OutputFile& out, EntryHeader& h, const PendingEntry& e) {
    // The header goes out before the data, with the CRC still at its initial value, and is
    // rewritten at headerPos once the data has been read. Only the CRC changes, so the rewritten
    // header has the same length.
    const std::string& path = e.source->diskPath;
    uint64_t size = uint64_t(e.source->info.st_size);
    h.packedSize = h.unpackedSize = size;
    uint64_t headerPos = out.Position();
    out.Write(BuildEntryHeader(h));

    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InputFailure{path + ": cannot open: " + strerror(errno)};
    // Closes the descriptor on every exit, including the throws below.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { close(*f); });
    // One static 1 MiB buffer keeps the chunk off the stack and is reused for every file.
    static uint8_t buf[1 << 20];
    uint32_t crc = 0xFFFFFFFF;
    uint64_t done = 0;
    for (;;) {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw InputFailure{path + ": read error: " + strerror(errno)};
      if (n == 0) break;
      // The header already declares the size, so reading more bytes than that, or fewer by the
      // end, abandons the entry.
      if (done + uint64_t(n) > size) throw InputFailure{path + ": the file grew while it was read"};
      crc = Crc32Update(crc, buf, size_t(n));
      out.Write(buf, size_t(n));
      Progress(uint64_t(n));
      done += uint64_t(n);
    }
    if (done != size) throw InputFailure{path + ": the file shrank while it was read"};
    h.contentCrc = ~crc;
    if (corruptData_.Hit(e.displayName)) h.contentCrc ^= 1;
    out.WriteAt(headerPos, BuildEntryHeader(h));
  }

  const PackOptions& o_;
  std::ostream& log_;
  TargetSet corruptData_;
  TargetSet corruptHeader_;
  std::vector<SourceEntry> sources_;
  std::unique_ptr<MixedEncoder> encoder_;
  bool skipped_ = false;
  bool commentCorrupted_ = false;
  std::set<size_t> ntfsUsed_;
  ProgressLine progress_{false};
  uint64_t inputTotal_ = 0;
  uint64_t inputDone_ = 0;
  int fileCount_ = 0;
  int compressedCount_ = 0;
  int cipherVersion_ = 29;
};

}  // namespace

// Returns the offset of the first 7-byte archive marker, or -1. The callers use it to keep stubs
// and catalogues free of a marker the self-extractor could take for its archive.
long FindMarker(const Bytes& data) {
  auto it = std::search(data.begin(), data.end(), kArchiveMarker, kArchiveMarker + 7);
  return it == data.end() ? -1 : long(it - data.begin());
}

int RunPack(const PackOptions& options, std::ostream& log) {
  return Packer(options, log).Run();
}

}  // namespace vekpack
