// The console tool end to end: the built vekx program on small archives.
// Native only: the tools are not part of the Windows build.
#ifndef _WIN32

#include <sys/wait.h>

#include <cstdlib>

#include "extract_test_support.h"

namespace vektest {
namespace {

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Fixture that runs the built vekx binary through the shell, with archives written by
// ExtractTest's WriteArchive; Run returns what the process printed and how it ended.
class Vekx : public ExtractTest {
 protected:
  // Runs vekx with the arguments (already quoted as needed) in the "out"
  // folder, without a terminal.
  Result Run(const std::string& arguments) {
    std::string outFile = (root_ / "stdout.txt").string();
    std::string errFile = (root_ / "stderr.txt").string();
    // setsid starts the tool in a new session with no controlling terminal, and stdin comes from
    // /dev/null, so vekx cannot ask questions and takes its non-interactive path. The arguments
    // are spliced in unquoted, which is why callers pass paths through Archive or quote them
    // themselves.
    std::string command = "cd '" + (root_ / "out").string() + "' && setsid '" VEK_BINARY_DIR "/tools/vekx' " +
                          arguments + " </dev/null >'" + outFile + "' 2>'" + errFile + "'";
    // On POSIX std::system returns a wait status, so the exit code is only taken when the process
    // ended normally; a run killed by a signal keeps -1.
    int status = std::system(command.c_str());
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(outFile);
    r.err = ReadAll(errFile);
    // The capture files are removed after reading so that listings of root_, such as Tree() in
    // TestsWithoutWriting, see only the archive and "out".
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
  }

  // Single quotes keep the archive path one shell word even if it holds spaces.
  std::string Archive(const Builder& b) { return "'" + WriteArchive(b) + "'"; }
};

// The default attributes 0x20 show in the listing as the A column; 0x21 in ListsEntries adds the R
// column, giving ".R..A".
Entry File(const std::string& name, const std::string& data, uint32_t attributes = 0x20) {
  Entry e;
  e.name = name;
  e.data = data;
  e.attributes = attributes;
  return e;
}

TEST_F(Vekx, ListsEntries) {
  Builder b(0, 3000);  // behind a self-extractor module
  Entry packed = File("dir\\b.bin", "0123456789");
  packed.methodCode = 0x33;
  b.Folder("dir").File(File("dir\\a.txt", "hello", 0x21)).File(packed).File(File("esc\x1b[2Jname", "e")).End();
  Result r = Run("l " + Archive(b));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Each expected line pins the listing columns: attributes, size, packed size, method, the
  // builder's fixed timestamp, and the name with its backslash turned into a forward slash.
  EXPECT_NE(r.out.find("D....           0          0  store   2021-06-15 13:45:30  dir\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(".R..A           5          5  store   2021-06-15 13:45:30  dir/a.txt\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("m3/29"), std::string::npos) << r.out;
  // Names from the archive cannot drive the terminal.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // The escape byte is replaced by '?' while the rest of the name stays as stored.
  EXPECT_NE(r.out.find("esc?[2Jname"), std::string::npos) << r.out;
}

TEST_F(Vekx, ExtractsIntoANewDestination) {
  Builder b;
  b.Folder("d").File(File("d\\f.txt", "content")).File(File("..\\..\\up.txt", "up")).End();
  Result r = Run("x " + Archive(b) + " new/dest");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(Out("new/dest/d/f.txt")), "content");
  EXPECT_EQ(ReadAll(Out("new/dest/up.txt")), "up");
  EXPECT_NE(r.out.find("Extracting d\\f.txt"), std::string::npos) << r.out;

  // Again without a terminal: existing files are kept and said so; -o+
  // replaces them; -q keeps the log quiet.
  WriteText(Out("new/dest/d/f.txt"), "changed");
  // No terminal means no overwrite question, so the file changed to "changed" survives and the
  // refusal goes to stderr.
  r = Run("x " + Archive(b) + " new/dest");
  EXPECT_EQ(ReadAll(Out("new/dest/d/f.txt")), "changed");
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  // With -o+ the file is replaced without asking, and -q leaves stdout completely empty rather
  // than only shorter.
  r = Run("x -o+ -q " + Archive(b) + " new/dest");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(Out("new/dest/d/f.txt")), "content");
  EXPECT_EQ(r.out, "");
}

TEST_F(Vekx, TestsWithoutWriting) {
  Entry bad = File("bad.txt", "damaged");
  bad.badDataCrc = true;
  Builder good;
  good.File(File("a.txt", "a")).End();
  Result r = Run("t " + Archive(good));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("All OK"), std::string::npos) << r.out;

  Builder b;
  b.File(File("a.txt", "a")).File(bad).End();
  r = Run("t " + Archive(b));
  // A damaged entry makes t exit with CrcError and name the entry on stderr, while the good entry
  // before it is still tested.
  EXPECT_EQ(r.exitCode, CrcError) << r.err;
  EXPECT_NE(r.err.find("CRC failed in bad.txt"), std::string::npos) << r.err;
  // Testing writes nothing, so root_ still holds only the out folder and the archive.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "test.vek"}));
}

// The entry is encrypted and fails its CRC, so the password reaches the decryption path and a
// failure message is printed; neither stream may echo it, and no partial output may remain.
TEST_F(Vekx, PasswordIsNeverShown) {
  Entry secret = File("secret.txt", std::string(32, 0x5A));
  secret.flags = kFlagEncrypted;
  secret.badDataCrc = true;
  Builder b;
  b.File(secret).End();
  Result r = Run("x -p Sw0rdfish " + Archive(b));
  EXPECT_EQ(r.exitCode, CrcError) << r.err;
  EXPECT_EQ((r.out + r.err).find("Sw0rdfish"), std::string::npos);
  EXPECT_FALSE(fs::exists(Out("secret.txt")));
}

// Usage mistakes end with code 2 before any archive is read; an unreadable archive gives Warning;
// a path that does not exist gives OpenError.
TEST_F(Vekx, BadUsageAndBadInput) {
  struct Case {
    std::string arguments;
    int exitCode;
    std::string message;
  };
  WriteText(root_ / "plain.txt", "not an archive");
  const std::string plain = "'" + (root_ / "plain.txt").string() + "'";
  const Case cases[] = {
      {"", 2, "Usage"},
      {"q " + plain, 2, "unknown command"},
      {"x -z " + plain, 2, "unknown option"},
      {"l " + plain + " extra", 2, "only taken by x"},
      {"x -p", 2, "needs a password"},
      {"x " + plain, Warning, "unknown format or damaged"},
      {"l " + plain, Warning, "unknown format or damaged"},
      {"l '" + (root_ / "missing.vek").string() + "'", OpenError, "Cannot open"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
  }
}

}  // namespace
}  // namespace vektest

#endif  // _WIN32
