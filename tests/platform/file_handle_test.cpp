/*
 * Tests FileHandle, the wrapper over OS files for opening, creating, reading, seeking, writing and
 * setting times and attributes, together with openFileRegistry, the table of open handles that
 * CloseAll walks. An output handle destroyed without Close deletes its file, and CloseAll closes
 * every registered handle and deletes output; input files stay. Failures either return quietly, as
 * with Open, Create and TrySeek, or are reported through RecordingUi and errorState.exitCode,
 * while fatal ones end the process with FatalError or WriteError after deleting pending output.
 */
#include "platform/file_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform_test_util.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

class FileHandleTest : public testing::Test {
 protected:
  // errorState is global, so it is reset before and after each test to keep codes from one test
  // out of the next.
  void SetUp() override { errorState.exitCode = Success; }
  void TearDown() override { errorState.exitCode = Success; }

  // Byte i holds i mod 256, so a value read tells its offset: ReadByte after seeking to 84 returns
  // 84.
  std::string Make(const std::string& name, size_t size) {
    std::string path = dir / name;
    std::string data(size, 0);
    for (size_t i = 0; i < size; i++) data[i] = char(i);
    WriteWhole(path, data);
    return path;
  }

  // The error line of a message; none where the test program carries no
  // string table (the Windows build keeps it in the stub's resources).
  static std::vector<std::string> ExpectedLog(uint32_t id, const std::string& name) {
    const char* format = LoadMessage(id);
    // An empty format means no table in this build, so no log line is expected; RecordingUi
    // records errors with the "E:" prefix.
    if (format[0] == 0) return {};
    char line[1024];
    Format(line, sizeof(line), format, name.c_str());
    return {std::string("E:") + line};
  }

  int RegistrySlotsOf(const FileHandle* file) {
    // Slots are counted rather than tested for presence, so a handle registered twice would show
    // as 2.
    int n = 0;
    for (FileHandle* slot : openFileRegistry)
      if (slot == file) n++;
    return n;
  }

  ScratchDir dir;
  RecordingUi ui;
};

TEST_F(FileHandleTest, NewObjectState) {
  FileHandle f;
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.createdForWrite);
  EXPECT_TRUE(f.reportErrors);
  EXPECT_EQ(f.closeCount, 0);
  EXPECT_STREQ(f.name, "");
}

TEST_F(FileHandleTest, OpenReadSeekTell) {
  std::string path = Make("data.bin", 100);
  FileHandle f;
  ASSERT_TRUE(f.Open(path.c_str(), nullptr));
  EXPECT_STREQ(f.name, path.c_str());
  EXPECT_EQ(f.wideName[0], 0);
  EXPECT_FALSE(f.createdForWrite);
  EXPECT_EQ(RegistrySlotsOf(&f), 1);
  EXPECT_EQ(f.Size(), 100);
  EXPECT_EQ(f.Tell(), 0);  // Size leaves the position alone

  uint8_t buffer[64];
  EXPECT_EQ(f.Read(buffer, 10), 10);
  EXPECT_EQ(buffer[9], 9);
  EXPECT_EQ(f.Size(), 100);
  EXPECT_EQ(f.Tell(), 10);

  EXPECT_TRUE(f.Seek(-16, SeekEnd));
  EXPECT_EQ(f.Tell(), 84);
  // ReadByte consumes byte 84, leaving the position at 85; stepping back 5 gives 80, from where
  // only 20 bytes remain.
  EXPECT_EQ(f.ReadByte(), 84);
  EXPECT_TRUE(f.Seek(-5, SeekCurrent));
  EXPECT_EQ(f.Tell(), 80);
  EXPECT_EQ(f.Read(buffer, 64), 20);  // short count at the end
  EXPECT_EQ(f.Read(buffer, 64), 0);
  EXPECT_EQ(f.ReadByte(), 0);
  // TrySeek fails quietly, whereas Seek would report a position before the start.
  EXPECT_FALSE(f.TrySeek(-1, SeekStart));  // before the start: no report
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(RegistrySlotsOf(&f), 0);
  EXPECT_STREQ(f.name, path.c_str());  // names survive Close
}

TEST_F(FileHandleTest, ClosedObjectSeeksAndCloses) {
  FileHandle f;
  // On a closed object seeks and Close succeed as no-ops, and each Close still counts.
  EXPECT_TRUE(f.TrySeek(10, SeekStart));
  EXPECT_TRUE(f.Seek(-10, SeekEnd));
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(f.closeCount, 2);  // counted even when there was nothing to close
  EXPECT_EQ(f.ReadOnce(nullptr, 0), 0);
}

TEST_F(FileHandleTest, PositionGuard) {
  std::string path = Make("guard.bin", 50);
  FileHandle f;
  ASSERT_TRUE(f.Open(path.c_str(), nullptr));
  f.Seek(7, SeekStart);
  {
    // The guard puts the position back to 7 when it leaves scope.
    FilePositionGuard guard(f);
    f.Seek(30, SeekStart);
  }
  EXPECT_EQ(f.Tell(), 7);
  {
    // Closed and reopened in between: the position is not restored.
    FilePositionGuard guard(f);
    f.Close();
    ASSERT_TRUE(f.Open(path.c_str(), nullptr));
    f.Seek(20, SeekStart);
  }
  EXPECT_EQ(f.Tell(), 20);
}

TEST_F(FileHandleTest, CreateWriteTruncatePresize) {
  std::string path = dir / "out.bin";
  FileHandle f;
  ASSERT_TRUE(f.Create(path.c_str(), nullptr));
  EXPECT_TRUE(f.createdForWrite);
  EXPECT_EQ(RegistrySlotsOf(&f), 1);
  f.Write("hello world", 11);
  f.Write("", 0);
  EXPECT_EQ(f.Size(), 11);
  f.Seek(5, SeekStart);
  EXPECT_TRUE(f.Truncate());
  EXPECT_EQ(f.Size(), 5);
  // Presize grows the file to 1000 bytes and leaves the position at the start, not at 5 where
  // Truncate left it.
  f.Presize(1000);
  EXPECT_EQ(f.Size(), 1000);
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(Exists(path));  // closed explicitly: kept
  EXPECT_EQ(ReadWhole(path).substr(0, 5), "hello");
  // Open for update keeps the contents.
  ASSERT_TRUE(f.Open(path.c_str(), nullptr, true));
  f.Seek(0, SeekEnd);
  f.Write("!", 1);
  f.Close();
  // 1000 presized bytes plus the appended "!" give 1001.
  EXPECT_EQ(ReadWhole(path).size(), 1001u);
}

// CreateNew makes a file only where nothing has the name; whatever is there
// stays as it was, and a failed attempt deletes nothing when it ends.
TEST_F(FileHandleTest, CreateNewLeavesWhatExists) {
  std::string fresh = dir / "fresh.bin";
  std::string existing = Make("existing.bin", 10);
  std::string folder = dir / "folder";
  ASSERT_EQ(CreateDir(folder.c_str(), nullptr, 0), 0);
  {
    FileHandle f;
    ASSERT_TRUE(f.CreateNew(fresh.c_str(), nullptr));
    f.Write("new", 3);
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(ReadWhole(fresh), "new");
  for (const std::string& taken : {fresh, existing, folder}) {
    FileHandle f;
    EXPECT_FALSE(f.CreateNew(taken.c_str(), nullptr)) << taken;
  }
  EXPECT_EQ(ReadWhole(fresh), "new");
  EXPECT_EQ(ReadWhole(existing).size(), 10u);
  EXPECT_TRUE(IsDirAttr(GetAttributes(folder.c_str(), nullptr)));
}

TEST_F(FileHandleTest, AbandonedOutputIsDeleted) {
  std::string path = dir / "abandoned.bin";
  {
    FileHandle f;
    ASSERT_TRUE(f.Create(path.c_str(), nullptr));
    f.Write("partial", 7);
    EXPECT_TRUE(Exists(path));
  }
  EXPECT_FALSE(Exists(path));
  std::string input = Make("input.bin", 10);
  { FileHandle f; ASSERT_TRUE(f.Open(input.c_str(), nullptr)); }
  EXPECT_TRUE(Exists(input));  // only output is deleted
  // Every destructor has released its slot.
  for (FileHandle* slot : openFileRegistry) EXPECT_EQ(slot, nullptr);
}

TEST_F(FileHandleTest, CloseAndDeleteAfterClose) {
  std::string path = dir / "later.bin";
  FileHandle f;
  ASSERT_TRUE(f.Create(path.c_str(), nullptr));
  f.Close();
  EXPECT_TRUE(Exists(path));
  EXPECT_TRUE(f.CloseAndDelete());
  EXPECT_FALSE(Exists(path));
  // The file is already gone, so a second CloseAndDelete returns false.
  EXPECT_FALSE(f.CloseAndDelete());  // nothing left to delete
}

TEST_F(FileHandleTest, CreateFailureKeepsNames) {
  std::string path = dir / "missing\\folder\\x.bin";
  FileHandle f;
  EXPECT_FALSE(f.Create(path.c_str(), nullptr));
  EXPECT_FALSE(f.IsOpen());
  // Name and createdForWrite are set before the attempt, so they survive the failure, yet plain
  // Create logs nothing.
  EXPECT_TRUE(f.createdForWrite);
  EXPECT_STREQ(f.name, path.c_str());
  EXPECT_EQ(RegistrySlotsOf(&f), 0);
  EXPECT_TRUE(ui.lines.empty());

  FileHandle g;
  // The reporting form logs MsgCannotCreate with the name and sets CreateError.
  EXPECT_FALSE(g.CreateOrReport(path.c_str(), nullptr));
  EXPECT_EQ(errorState.exitCode, CreateError);
  EXPECT_EQ(ui.lines, ExpectedLog(MsgCannotCreate, path));
}

TEST_F(FileHandleTest, OpenFailure) {
  std::string path = dir / "nothing.bin";
  FileHandle f;
  EXPECT_FALSE(f.Open(path.c_str(), nullptr));
  EXPECT_STREQ(f.name, "");  // names only change on success
  EXPECT_FALSE(f.Open(nullptr, nullptr));
  // OpenOrReport logs MsgCannotOpen but leaves exitCode at Success.
  EXPECT_FALSE(f.OpenOrReport(path.c_str(), nullptr));
  EXPECT_EQ(errorState.exitCode, Success);  // reported, no code
  EXPECT_EQ(ui.lines, ExpectedLog(MsgCannotOpen, path));
  EXPECT_FALSE(f.Open(dir.Path().c_str(), nullptr));  // a folder is no file
}

TEST_F(FileHandleTest, WideNames) {
  // A name outside the ANSI code page of the Windows build.
  std::string utf8 = dir / "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  std::u16string wide = Wide(utf8.c_str());
  char narrow[kNameSize];
  // The narrow name is made from the wide one, so both forms refer to the same file.
  WideToNarrow(reinterpret_cast<const wchar16*>(wide.c_str()), narrow, sizeof(narrow));
  FileHandle f;
  ASSERT_TRUE(f.Create(narrow, wide.c_str()));
  f.Write("x", 1);
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(std::u16string(f.wideName), wide);
  EXPECT_TRUE(Exists(utf8));

  // Only the narrow form given: the wide name stays empty.
  FileHandle g;
  std::string plain = Make("plain.bin", 3);
  ASSERT_TRUE(g.Open(plain.c_str(), nullptr));
  EXPECT_EQ(g.wideName[0], 0);
  g.Close();
  // Only the wide form given: the narrow one is its ANSI form.
  ASSERT_TRUE(g.Open(nullptr, Wide(plain.c_str()).c_str()));
  EXPECT_STREQ(g.name, plain.c_str());
  g.Close();

  // The NT family uses only the wide name when there is one.
  FileHandle h;
  std::string bogus = dir / "bogus.bin";
  // The narrow name is wrong and the wide one right, so the open succeeds exactly where
  // NtMajorVersion() is nonzero.
  bool opened = h.Open(bogus.c_str(), Wide(plain.c_str()).c_str());
  EXPECT_EQ(opened, NtMajorVersion() != 0);
  h.Close();
  // An empty wide string counts as no wide name, so the narrow one is used.
  EXPECT_EQ(h.Open(plain.c_str(), u""), true);  // an empty wide name: narrow
  h.Close();
}

TEST_F(FileHandleTest, SetTimesAndAttributes) {
  std::string path = dir / "timed.bin";
  FileHandle f;
  ASSERT_TRUE(f.Create(path.c_str(), nullptr));
  f.Write("abc", 3);
  DateTime modified;
  modified.year = 2010, modified.month = 3, modified.day = 4, modified.hour = 12, modified.minute = 30,
  modified.second = 20;
  DateTime absent;
  // Only the first time is checked afterwards; the nullptr and the absent DateTime must not make
  // SetTimes fail.
  EXPECT_TRUE(f.SetTimes(&modified, nullptr, &absent));
  EXPECT_TRUE(f.Close());
  FoundEntry found;
  ASSERT_TRUE(LookUpOne(path.c_str(), nullptr, &found));
  EXPECT_EQ(found.mtime.year, 2010u);
  EXPECT_EQ(found.mtime.month, 3u);
  EXPECT_EQ(found.mtime.day, 4u);
  EXPECT_EQ(found.mtime.hour, 12u);
  EXPECT_EQ(found.mtime.minute, 30u);
  EXPECT_EQ(found.mtime.second, 20u);
  EXPECT_EQ(found.size, 3u);

  // f is already closed, so SetAttributes works from the stored name.
  EXPECT_TRUE(f.SetAttributes(kAttrReadOnly));
  EXPECT_TRUE(GetAttributes(path.c_str(), nullptr) & kAttrReadOnly);
  EXPECT_TRUE(f.SetAttributes(0));
  EXPECT_FALSE(GetAttributes(path.c_str(), nullptr) & kAttrReadOnly);
  EXPECT_FALSE(f.IsDeviceOrPipe());
}

TEST_F(FileHandleTest, CloseAllClosesAndDeletes) {
  std::string in = Make("in.bin", 10);
  std::string out = dir / "out.bin";
  FileHandle reader, writer;
  ASSERT_TRUE(reader.Open(in.c_str(), nullptr));
  ASSERT_TRUE(writer.Create(out.c_str(), nullptr));
  // CloseAll also turns reportErrors off, so later failures on these objects stay silent.
  EXPECT_TRUE(FileHandle::CloseAll());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(reader.reportErrors);
  EXPECT_TRUE(Exists(in));
  EXPECT_FALSE(Exists(out));
  for (FileHandle* slot : openFileRegistry) EXPECT_EQ(slot, nullptr);
}

TEST_F(FileHandleTest, FailedCloseInsideCloseAllKeepsSlot) {
  std::string in = Make("in.bin", 10);
  FileHandle f;
  ASSERT_TRUE(f.Open(in.c_str(), nullptr));
  intptr_t real = f.handle;
  // The fake handle makes the OS close fail inside CloseAll.
  f.handle = 0x7FFF1234;  // not a handle of this process
  EXPECT_FALSE(FileHandle::CloseAll());
  // The failed close leaves the object registered though it no longer counts as open; restoring
  // the real handle and reportErrors lets Close release both the file and the slot.
  EXPECT_EQ(RegistrySlotsOf(&f), 1);
  EXPECT_FALSE(f.IsOpen());
  // Tidy up with the real handle.
  f.handle = real;
  f.reportErrors = true;
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(RegistrySlotsOf(&f), 0);
}

TEST_F(FileHandleTest, TheRegistryHoldsTwoHundredFiftySixFiles) {
  std::string in = Make("many.bin", 1);
  std::vector<std::unique_ptr<FileHandle>> files;
  for (int i = 0; i < kOpenFileSlots + 1; i++) {
    files.push_back(std::make_unique<FileHandle>());
    ASSERT_TRUE(files.back()->Open(in.c_str(), nullptr, false, true)) << i;
  }
  FileHandle* last = files.back().get();
  // The open beyond the table still works but is not registered, so CloseAll leaves it open; the
  // writer created while the table is full is unregistered too, so its file is not deleted.
  EXPECT_EQ(RegistrySlotsOf(last), 0);  // works, but is not registered
  EXPECT_EQ(last->ReadByte(), 0);
  std::string out = dir / "unregistered.bin";
  FileHandle writer;
  ASSERT_TRUE(writer.Create(out.c_str(), nullptr));
  EXPECT_TRUE(FileHandle::CloseAll());
  EXPECT_TRUE(last->IsOpen());
  EXPECT_TRUE(writer.IsOpen());  // CloseAll does not know it
  EXPECT_TRUE(Exists(out));
  EXPECT_FALSE(files.front()->IsOpen());
  // Destroying the handles frees their slots before the writer is closed.
  files.clear();
  writer.Close();
}

TEST_F(FileHandleTest, ReadOnceAndRead) {
  std::string in = Make("r.bin", 30);
  FileHandle f;
  ASSERT_TRUE(f.Open(in.c_str(), nullptr));
  std::vector<uint8_t> buffer(100000);
  // ReadOnce returns what is there up to the request: all 30 bytes, then 0 at the end.
  EXPECT_EQ(f.ReadOnce(buffer.data(), 100000), 30);
  EXPECT_EQ(f.ReadOnce(buffer.data(), 100000), 0);
  f.Close();
  f.reportErrors = false;
  // With reporting off and a handle the OS does not know, every call fails quietly: Read and Tell
  // give -1, Seek false, Write nothing, Close false.
  f.handle = 0x7FFF1234;
  EXPECT_EQ(f.Read(buffer.data(), 10), -1);
  EXPECT_EQ(f.Tell(), -1);
  EXPECT_FALSE(f.Seek(0, SeekStart));
  f.Write("x", 1);  // silently ignored
  EXPECT_FALSE(f.Close());
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileHandleTest, DeviceIsRecognised) {
#ifdef _WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  FileHandle f;
  ASSERT_TRUE(f.Open(device, nullptr));
  EXPECT_TRUE(f.IsDeviceOrPipe());
  uint8_t buffer[30000];
  // The device reads as empty at once.
  EXPECT_EQ(f.Read(buffer, sizeof(buffer)), 0);
  f.Close();
  EXPECT_FALSE(f.IsDeviceOrPipe());  // closed
}

using FileHandleDeathTest = FileHandleTest;

// The fatal reports end the run with their codes; the files being written
// at that moment are deleted on the way out.
TEST_F(FileHandleDeathTest, FatalErrors) {
  std::string out = dir / "half.bin";
  // Each action runs while an output file is half written, so the parent can check afterwards that
  // the dying child deleted it.
  auto withOutput = [&](auto action) {
    FileHandle writer;
    if (!writer.Create(out.c_str(), nullptr)) return;
    writer.Write("half", 4);
    action();
  };
  // With reporting on by default, a failing Read, Tell or Close ends the process with FatalError.
  EXPECT_EXIT(withOutput([] {
                FileHandle f;
                f.handle = 0x7FFF1234;
                uint8_t b[4];
                f.Read(b, 4);
              }),
              testing::ExitedWithCode(FatalError), "");
  EXPECT_FALSE(Exists(out));
  EXPECT_EXIT(withOutput([] {
                FileHandle f;
                f.handle = 0x7FFF1234;
                f.Tell();
              }),
              testing::ExitedWithCode(FatalError), "");
  EXPECT_EXIT(withOutput([] {
                FileHandle f;
                f.handle = 0x7FFF1234;
                f.Close();
              }),
              testing::ExitedWithCode(FatalError), "");
  EXPECT_EXIT(withOutput([] {
                FileHandle f;
                f.handle = 0x7FFF1234;
                f.Write("x", 1);  // the prompt answers Cancel
              }),
              testing::ExitedWithCode(WriteError), "");
  EXPECT_FALSE(Exists(out));
}

#ifndef _WIN32
// A write that stops part-way (here at a file-size limit) and is retried
// leaves the buffer in the file once.
TEST_F(FileHandleTest, RetriedPartialWriteIsNotDoubled) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit stop short instead of killing the process.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  // Static so the captureless lambda given to onRetryPrompt can reach it.
  static struct rlimit restore;
  restore = saved;
  struct rlimit limit = saved;
  // With a 1000-byte limit, "head" and the first 996 data bytes fit, and the rest of the write
  // fails.
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  std::string path = dir / "partial.bin";
  std::string data(3000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + i % 26);
  ui.retryAnswers = 1;
  // One Retry answer, and the hook lifts the limit before the retry, so the second attempt
  // succeeds.
  ui.onRetryPrompt = [] { setrlimit(RLIMIT_FSIZE, &restore); };
  FileHandle f;
  ASSERT_TRUE(f.Create(path.c_str(), nullptr));
  f.Write("head", 4);
  f.Write(data.data(), data.size());
  EXPECT_TRUE(f.Close());
  // Limit and handler are restored here even if the prompt never came.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(ui.prompts.size(), 1u);
  EXPECT_EQ(ui.prompts[0], "Write error in the file " + path + ". Probably the disk is full");
  // The result must be exactly 4 + 3000 bytes: the retry continues after the 996 data bytes
  // already written instead of writing the whole buffer again.
  EXPECT_EQ(ReadWhole(path), "head" + data);
}
#endif

}  // namespace
