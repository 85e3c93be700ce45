/*
 * Checks how the extractor applies security descriptors and named streams carried in sub-blocks
 * that follow a file or folder entry. FakeSecurity stands in for the system security calls through
 * SetNtSecurity, records each call as a text line, and lets a test choose whether the system is of
 * the NT family, whether the token opens, which privileges are granted and whether setting
 * security succeeds. The Metadata fixture installs the fake and resets privilegeState around each
 * test, because that state outlives a single extraction. The stream tests run only off Windows,
 * where a stream name becomes an ordinary file beside its entry.
 */
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <set>

#include "extract/metadata.h"
#include "extract_test_support.h"
#include "platform/nt_security.h"

namespace vektest {
namespace {

// Owner S-1-1-0 and a discretionary list that gives it full access.
std::string Descriptor() {
  const uint8_t sid[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  // The parts are appended one after another, for 20 + 12 + 8 + 8 + 12 = 60 bytes in all.
  std::string d;
  auto put = [&](const void* p, size_t n) { d.append(static_cast<const char*>(p), n); };
  const uint8_t header[20] = {1, 0, 0x04, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0};
  put(header, 20);
  put(sid, 12);
  const uint8_t acl[8] = {2, 0, 28, 0, 1, 0, 0, 0};
  put(acl, 8);
  const uint8_t ace[8] = {0, 0, 20, 0, 0xFF, 0x01, 0x1F, 0x00};
  put(ace, 8);
  put(sid, 12);
  return d;
}

// Records the security calls; the system is of the NT family unless told.
class FakeSecurity : public NtSecurityCalls {
 public:
  bool NtFamily() override { return nt; }
  // Hands back token 77 even when the open fails, so later calls can be checked for using it.
  bool OpenAdjustToken(intptr_t* token) override {
    calls.push_back("OpenAdjustToken");
    *token = 77;
    return tokenOpens;
  }
  bool EnablePrivilege(intptr_t token, const char* privilege) override {
    // A call with any other token is logged with a marker, which makes the call list differ from
    // what the tests expect.
    calls.push_back(std::string("EnablePrivilege ") + privilege + (token == 77 ? "" : " (wrong token)"));
    return granted.count(privilege) != 0;
  }
  void CloseToken(intptr_t token) override { calls.push_back(token == 77 ? "CloseToken" : "CloseToken (wrong)"); }
  bool SetFileSecurity(const char* name, const wchar16* wideName, uint32_t information,
                       const void* descriptor) override {
    // Logs the wide name as UTF-8 when there is one, else the narrow name, with W or A to show
    // which form came in, followed by the information value as a number.
    char shown[kNameSize * 3];
    if (wideName != nullptr)
      WideToUtf8(wideName, shown, sizeof(shown));
    else
      StrCopyBounded(shown, name, sizeof(shown));
    calls.push_back(std::string("SetFileSecurity") + (wideName != nullptr ? "W " : "A ") + shown + " " +
                    std::to_string(information));
    // Copies as many bytes as Descriptor() has, so a test can compare what was handed on with the
    // stored descriptor.
    lastDescriptor.assign(static_cast<const char*>(descriptor), Descriptor().size());
    return setWorks;
  }

  bool nt = true;
  bool tokenOpens = true;
  bool setWorks = true;
  std::set<std::string> granted{"SeSecurityPrivilege", "SeRestorePrivilege"};
  std::vector<std::string> calls;
  std::string lastDescriptor;
};

class Metadata : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    // Each test starts with privileges not yet asked for; SecurityWithPrivilegesAskedOnce depends
    // on that.
    privilegeState = PrivilegeState();
    SetNtSecurity(&fake);
  }
  void TearDown() override {
    // The fake is uninstalled before the fixture that owns it is destroyed.
    SetNtSecurity(nullptr);
    privilegeState = PrivilegeState();
    ExtractTest::TearDown();
  }
  static Entry File(const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return e;
  }
  // Keeps only the SetFileSecurity lines, since the token calls vary with the case.
  std::vector<std::string> SetCalls() const {
    std::vector<std::string> out;
    for (const std::string& c : fake.calls)
      if (c.rfind("SetFileSecurity", 0) == 0) out.push_back(c);
    return out;
  }

  FakeSecurity fake;
};

TEST_F(Metadata, SecurityWithPrivilegesAskedOnce) {
  Builder b;
  b.File(File("a.txt", "a")).SubBlock("ACL", Descriptor()).Folder("d").SubBlock("ACL", Descriptor()).End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();
  // The privileges are asked for once, before the first descriptor, and the token is closed before
  // any set; the file and folder d each get value 15 from the sub-block after their entry.
  const std::vector<std::string> want = {
      "OpenAdjustToken", "EnablePrivilege SeSecurityPrivilege", "EnablePrivilege SeRestorePrivilege", "CloseToken",
      "SetFileSecurityA a.txt 15", "SetFileSecurityA d 15"};
  EXPECT_EQ(fake.calls, want);
  EXPECT_TRUE(fake.lastDescriptor == Descriptor());
  EXPECT_EQ(ReadAll(Out("a.txt")), "a");
}

TEST_F(Metadata, SecurityCases) {
  struct Case {
    const char* what;
    std::function<void(FakeSecurity&, Builder&)> setUp;
    int exitCode;
    std::vector<std::string> setCalls;
    bool fileKept;
  };
  // Writes a.txt followed by one ACL sub-block, optionally with a broken header or data checksum.
  auto withAcl = [](Builder& b, const std::string& acl, bool badHeader = false, bool badData = false) {
    b.File(Entry{"a.txt", "content"}).SubBlock("ACL", acl, "", badHeader, badData).End();
  };
  std::string outside = Descriptor();
  outside[16] = 60;  // the access list would start at the very end
  std::string shortSid = Descriptor().substr(0, 30);
  shortSid[16] = 0;  // no access list; the owner runs past the end
  // The two cases without the privilege or without a token expect value 7 instead of 15, and a
  // descriptor refused by the shape check or a damaged block reaches no set at all.
  const Case cases[] = {
      {"without the auditing privilege the system list is left out",
       [&](FakeSecurity& f, Builder& b) { f.granted = {"SeRestorePrivilege"}; withAcl(b, Descriptor()); }, Success,
       {"SetFileSecurityA a.txt 7"}, true},
      {"a token that cannot be opened",
       [&](FakeSecurity& f, Builder& b) { f.tokenOpens = false; withAcl(b, Descriptor()); }, Success,
       {"SetFileSecurityA a.txt 7"}, true},
      {"outside the NT family nothing is called",
       [&](FakeSecurity& f, Builder& b) { f.nt = false; withAcl(b, Descriptor()); }, Success, {}, true},
      {"the system refuses: a warning",
       [&](FakeSecurity& f, Builder& b) { f.setWorks = false; withAcl(b, Descriptor()); }, Warning,
       {"SetFileSecurityA a.txt 15"}, true},
      {"parts outside the descriptor are not handed on", [&](FakeSecurity&, Builder& b) { withAcl(b, outside); },
       Warning, {}, true},
      {"a descriptor cut short", [&](FakeSecurity&, Builder& b) { withAcl(b, shortSid); }, Warning, {}, true},
      {"an empty descriptor", [&](FakeSecurity&, Builder& b) { withAcl(b, ""); }, Warning, {}, true},
      {"damaged data", [&](FakeSecurity&, Builder& b) { withAcl(b, Descriptor(), false, true); }, CrcError, {}, true},
      // The header walk reports it and renames it ("ACL- ???"), so it is
      // not taken for a descriptor at all.
      {"damaged header", [&](FakeSecurity&, Builder& b) { withAcl(b, Descriptor(), true, false); }, Warning, {},
       true},
      {"after a file that failed its CRC",
       [&](FakeSecurity&, Builder& b) {
         Entry bad{"a.txt", "content"};
         bad.badDataCrc = true;
         b.File(bad).SubBlock("ACL", Descriptor()).End();
       },
       CrcError, {}, false},
  };
  // Resets everything the previous case could leave behind, the fake's settings and call log
  // included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetOut();
    errorState.exitCode = Success;
    privilegeState = PrivilegeState();
    fake = FakeSecurity();
    Builder b;
    c.setUp(fake, b);
    EXPECT_EQ(Extract(b), c.exitCode) << ui.Dump();
    EXPECT_EQ(SetCalls(), c.setCalls);
    EXPECT_EQ(fs::exists(Out("a.txt")), c.fileKept);
    if (c.fileKept) {
      EXPECT_EQ(ReadAll(Out("a.txt")), "content");
    }
  }
}

TEST_F(Metadata, SecurityByWideName) {
  Entry e = File("x.txt", "x");
  // A UTF-8 name field (no zero byte): "ÿ.txt".
  e.nameField = {0xC3, 0xBF, '.', 't', 'x', 't'};
  e.flags = kFlagUnicode;
  Builder b;
  b.File(e).SubBlock("ACL", Descriptor()).End();
  // The exit code is not checked; only which form of the name reaches the fake matters.
  Extract(b);
  ASSERT_EQ(SetCalls().size(), 1u) << ui.Dump();
  // The wide form is handed on whenever the entry has one.
  EXPECT_EQ(SetCalls()[0].substr(0, 17), "SetFileSecurityW ");
}

TEST_F(Metadata, SecurityOnlyWhenAskedFor) {
  Builder b;
  b.File(File("a.txt", "a")).SubBlock("ACL", Descriptor()).End();
  // Runs the Extractor directly with restoreSecurity false instead of through Extract: the ACL
  // sub-block is read but not applied, and not even the token is opened.
  std::string path = WriteArchive(b);
  ExtractionCommand command;
  // The mask "*" selects every entry.
  command.includeMasks.AddString("*");
  command.archiveNames.AddString(path.c_str());
  command.restoreSecurity = false;
  Extractor extractor;
  extractor.RunExtraction(&command);
  EXPECT_EQ(errorState.exitCode, Success);
  EXPECT_TRUE(fake.calls.empty());
}

TEST(SecurityDescriptorShape, Table) {
  std::string good = Descriptor();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(good.data());
  EXPECT_TRUE(IsWellFormedSecurityDescriptor(p, good.size()));
  EXPECT_FALSE(IsWellFormedSecurityDescriptor(p, good.size() - 1));  // the list runs past the end
  std::string absolute = good;
  absolute[3] = 0;  // not self-relative: the offsets would be pointers
  EXPECT_FALSE(IsWellFormedSecurityDescriptor(reinterpret_cast<const uint8_t*>(absolute.data()), absolute.size()));
  // A bare header with every offset zero passes, since no part points anywhere.
  std::string bare(20, 0);
  bare[0] = 1;
  bare[3] = char(0x80);  // no parts at all
  EXPECT_TRUE(IsWellFormedSecurityDescriptor(reinterpret_cast<const uint8_t*>(bare.data()), bare.size()));
  std::string inHeader = good;
  inHeader[4] = 8;  // owner inside the header
  EXPECT_FALSE(IsWellFormedSecurityDescriptor(reinterpret_cast<const uint8_t*>(inHeader.data()), inHeader.size()));
}

#ifndef _WIN32
// On POSIX the stream's name "file:stream" is an ordinary file name, so the
// stream written through the NT path shows up as a file beside the entry.
std::string StreamName(const std::string& name) {
  // Widens each ASCII byte to two bytes, low byte first, the 16-bit form the STM extra field
  // holds.
  std::string extra;
  for (char c : name) {
    extra.push_back(c);
    extra.push_back(0);
  }
  return extra;
}

TEST_F(Metadata, StreamsWritten) {
  Entry ro = File("ro.txt", "read only");
  ro.attributes = 0x21;
  Builder b;
  // The read-only file and the one-letter name each get a stream, so a stream must be written past
  // the read-only bit and "A:" must not be taken for a drive.
  b.File(File("a.txt", "main"))
      .SubBlock("STM", "stream data", StreamName(":s1"))
      .SubBlock("STM", "second", StreamName(":two:$DATA"))
      .File(ro)
      .SubBlock("STM", "ro stream", StreamName(":s"))
      .File(File("A", "one letter"))
      .SubBlock("STM", "letter stream", StreamName(":x"))
      .End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("a.txt")), "main");
  EXPECT_EQ(ReadAll(Out("a.txt:s1")), "stream data");
  EXPECT_EQ(ReadAll(Out("a.txt:two:$DATA")), "second");
  EXPECT_EQ(ReadAll(Out("ro.txt:s")), "ro stream");
  // ".\A:x": a one-letter name is not taken for a drive.
  EXPECT_EQ(ReadAll(Out("A:x")), "letter stream");
  // The streams leave the file's time and read-only attribute as extracted.
  for (const char* name : {"a.txt", "ro.txt"}) {
    struct stat st {};
    ASSERT_EQ(stat(Out(name).string().c_str(), &st), 0);
    std::time_t mtime = st.st_mtime;
    std::tm local = *std::localtime(&mtime);
    EXPECT_EQ(local.tm_year + 1900, 2021) << name;
    EXPECT_EQ(local.tm_min, 45) << name;
    EXPECT_EQ(st.st_mode & S_IWRITE, std::string(name) == "ro.txt" ? 0u : unsigned(S_IWRITE)) << name;
  }
}

TEST_F(Metadata, StreamFailures) {
  // 1100 characters are more than a stream name is allowed; that stream, the one with bad data and
  // the one with a bad header all leave no file, the bad data gives CrcError, and a.txt stays.
  std::string longName = StreamName(":" + std::string(1100, 'n'));
  Builder b;
  b.File(File("a.txt", "main"))
      .SubBlock("STM", "lost", longName)
      .SubBlock("STM", "bad", StreamName(":bad"), false, true)
      .SubBlock("STM", "bad header", StreamName(":hdr"), true, false)
      .End();
  EXPECT_EQ(Extract(b), CrcError) << ui.Dump();
  EXPECT_EQ(ReadAll(Out("a.txt")), "main");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "out/a.txt", "test.vek"}));
}

TEST_F(Metadata, StreamsSkippedOutsideNt) {
  // Outside the NT family the stream sub-block is passed over without a warning.
  fake.nt = false;
  Builder b;
  b.File(File("a.txt", "main")).SubBlock("STM", "stream", StreamName(":s")).End();
  EXPECT_EQ(Extract(b), Success) << ui.Dump();
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out", "out/a.txt", "test.vek"}));
}
#endif

}  // namespace
}  // namespace vektest
