// Destination folder, program commands, shortcut plans and the Delete
// command against a scratch folder (the registry is the backend's own: a
// table in memory on POSIX).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/actions.h"
#include "driver/destination.h"
#include "driver/sfx_state.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// A fresh current directory for one test; the previous one comes back.
struct InScratch {
  // Captured before the constructor body changes directory, so the destructor can return there
  // before it deletes the scratch folder.
  fs::path old = fs::current_path();
  fs::path dir;
  InScratch() {
    // The process id keeps parallel test processes apart; remove_all first clears anything a run
    // with the same id left behind.
    dir = fs::temp_directory_path() / ("vekact_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~InScratch() {
    // The directory is left before it is removed, so the process never sits in a deleted folder.
    fs::current_path(old);
    fs::remove_all(dir);
  }
  void Touch(const std::string& name) {
    // Parent folders are created first, so names such as "my dir/app.exe" work; each file holds
    // one byte.
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << "x";
  }
  bool Has(const std::string& name) const { return fs::exists(dir / name); }
};

TEST(Destination, PathValues) {
#ifndef _WIN32
  // Seeds the value ProgramFilesFolder reads. On Windows the real value is read instead, and the
  // assertion below requires it to be exactly "C:\Program Files".
  ASSERT_TRUE(RegistryWriteText(RegistryRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                                "ProgramFilesDir", "C:\\Program Files"));
#endif
  char programFiles[kNameSize];
  ASSERT_TRUE(ProgramFilesFolder(programFiles, sizeof(programFiles)));
  ASSERT_STREQ(programFiles, "C:\\Program Files") << "the Windows system's own value";
  // From the cases: a bare name goes under Program Files; ".\" makes the folder relative; a
  // leading backslash or a drive letter is kept as given; quotes around the whole value are
  // dropped; inner quotes and a lone opening quote stay; a lone closing quote is dropped; an empty
  // value gives Program Files with a trailing backslash.
  struct Case {
    const char* value;
    const char* folder;
  } cases[] = {
      {"MyApp", "C:\\Program Files\\MyApp"},
      {".\\MyApp", "MyApp"},
      {"\\Apps\\MyApp", "\\Apps\\MyApp"},
      {"D:\\Apps", "D:\\Apps"},
      {"\"My App\"", "C:\\Program Files\\My App"},
      {"\"D:\\My App\"", "D:\\My App"},
      {"My \"App\" X", "C:\\Program Files\\My \"App\" X"},
      {"My \"App", "C:\\Program Files\\My \"App"},
      {"My App\"", "C:\\Program Files\\My App"},
      {"", "C:\\Program Files\\"},
  };
  for (const Case& c : cases) {
    char folder[kNameSize];
    ComputePathFolder(c.value, folder);
    EXPECT_STREQ(folder, c.folder) << c.value;
  }
  char name[kNameSize];
  // ':', '\' and '/' each become '%', so "C:\" turns into "C%%".
  MakeSavedValueName("C:\\Program Files/My App", name);
  EXPECT_STREQ(name, "C%%Program Files%My App");
}

TEST(Destination, SavePathRemembersPerScriptedFolder) {
  // sfx is global; it is saved and put back at the end so later tests start from the same state.
  SfxState saved = sfx;
  sfx = SfxState();
  char folder[kNameSize];
  // The Windows registry outlives the test: a name of its own per run.
  const std::string scripted = "D:\\Vek Remembered " + std::to_string(getpid()) + "." + std::to_string(TickCount());
  const char* path = scripted.c_str();
  sfx.savePath = true;
  // With SavePath on and nothing stored under this key, the scripted folder is returned unchanged.
  PreparePathCommand(path, folder);
  EXPECT_STREQ(folder, path) << "nothing remembered yet";
  StorePath("E:\\Elsewhere");
  PreparePathCommand(path, folder);
  EXPECT_STREQ(folder, "E:\\Elsewhere");
  EXPECT_STREQ(sfx.scriptPath, path) << "the scripted folder stays the key";

  sfx.savePath = false;
  PreparePathCommand(path, folder);
  EXPECT_STREQ(folder, path) << "without SavePath nothing is looked up";
  StorePath("F:\\Not stored");
  sfx.savePath = true;
  sfx.scriptPath[0] = 0;
  StorePath("F:\\Not stored either");  // no Path command: nothing to key it by
  // E:\Elsewhere survives both StorePath calls above, one made with SavePath off and one made
  // without a key.
  PreparePathCommand(path, folder);
  EXPECT_STREQ(folder, "E:\\Elsewhere");
  sfx = saved;
}

TEST(Destination, TempFolderNameAndRemoval) {
  InScratch scratch;
  char first[kNameSize];
  MakeTempFolderName(first);
  // Only the final name part is checked, and it must start with the prefix.
  std::string name = NamePart(first);
  ASSERT_EQ(name.rfind("VekSFX", 0), 0u) << first;
  fs::create_directories(first);
  char second[kNameSize];
  MakeTempFolderName(second);
  EXPECT_STRNE(first, second) << "a taken name is skipped";

  SfxState saved = sfx;
  // A current directory of another name is never removed.
  scratch.Touch("keep/file.txt");
  // The current folder is "keep", which lacks the prefix, so RemoveTempFolder must leave it alone.
  SetCurrentDir((scratch.dir / "keep").string().c_str());
  RemoveTempFolder();
  EXPECT_TRUE(scratch.Has("keep/file.txt"));

  // A mixed-case name is still taken as a temp folder, as the removal below shows.
  scratch.Touch("vEkSfX7/sub/file.txt");
  SetCurrentDir((scratch.dir / "vEkSfX7").string().c_str());
  sfx.tempDeclined = true;
  RemoveTempFolder();
  EXPECT_TRUE(scratch.Has("vEkSfX7/sub/file.txt")) << "declined: nothing was extracted there";
  sfx.tempDeclined = false;
  RemoveTempFolder();
  EXPECT_FALSE(scratch.Has("vEkSfX7"));
  // After the removal the current directory is the parent of the removed folder.
  EXPECT_EQ(fs::current_path(), scratch.dir);
  fs::remove_all(first);
  sfx = saved;
}

TEST(Actions, ProgramCommands) {
  InScratch scratch;
  scratch.Touch("tool.exe");
  scratch.Touch("my dir/app.exe");
  scratch.Touch("drivers.INF");
  struct Case {
    const char* command;
    const char* tail;
    bool presetup;
    bool run;
    const char* file;  // relative to the scratch folder when it exists
    const char* parameters;
  } cases[] = {
      {"tool.exe", "", false, true, "@tool.exe", ""},
      {"tool.exe -a b", " /s", false, true, "@tool.exe", "-a b /s"},
      {"tool.exe", "/s", false, true, "@tool.exe", "/s"},
      {"\"my dir\\app.exe\" \"x y\"", "", false, true, "@my dir/app.exe", " \"x y\""},
      {"\"my dir\\app.exe\"/q", "", false, true, "@my dir/app.exe", "/q"},
      {"tool.exe/q", "", false, true, "@tool.exe", "/q"},
      {"\"unclosed x", "", false, true, "unclosed x", ""},
      {"missing.exe -x", "", false, true, "missing.exe", "-x"},
      {"missing.exe -x", "", true, false, "missing.exe", "-x"},
      {"tool", "", true, true, "tool", ""},  // found with ".exe"
      {"drivers.INF", "", false, true, "@drivers.INF", ""},
  };
  for (const Case& c : cases) {
    char command[kScriptLineSize];
    StrCopyBounded(command, c.command, sizeof(command));
    ProgramCommand out;
    EXPECT_EQ(PrepareProgramCommand(command, c.tail, c.presetup, &out), c.run) << c.command;
    std::string want = c.file;
    // '@' marks files that exist; they are compared with fs::equivalent, so the path's spelling
    // does not matter.
    if (want[0] == '@') {
      EXPECT_TRUE(fs::equivalent(fs::path(out.file), scratch.dir / want.substr(1))) << c.command << ": " << out.file;
    } else {
      EXPECT_EQ(std::string(out.file), want) << c.command;
    }
    EXPECT_STREQ(out.parameters, c.parameters) << c.command;
    // installVerb must agree with whether the expected file has the "inf" extension, which holds
    // only for drivers.INF among these rows.
    EXPECT_EQ(out.installVerb, HasExtension(c.file, "inf")) << c.command;
  }
  char command[kScriptLineSize];
  // The command fills the buffer up to its terminator, so " /s" cannot fit. The string must be
  // cut, not written past the end.
  std::string full(kScriptLineSize - 1, 'a');
  StrCopyBounded(command, full.c_str(), sizeof(command));
  ProgramCommand out;
  PrepareProgramCommand(command, " /s", false, &out);
  EXPECT_EQ(strlen(command), size_t(kScriptLineSize - 1)) << "the tail is cut, the buffer holds";
}

TEST(Actions, ShortcutPlans) {
  InScratch scratch;
  scratch.Touch("app.exe");
  scratch.Touch("my tools/run me.exe");
  struct Case {
    ScriptField fields[kScriptFieldCount];
    int folder;
    const char* target;  // relative to the scratch folder
    const char* arguments;
    const char* link;
  };
  // The letter in the first field picks the folder as the table shows; "Q" gives the desktop. A
  // fifth field names the link; its folder part is dropped, and ".lnk" is added unless the name
  // already ends that way. Otherwise the link is the target's file name plus ".lnk". Text that
  // names no existing file becomes the whole target, with no arguments.
  static Case cases[] = {
      {{"D", "app.exe"}, kFolderDesktop, "app.exe", "", "app.exe.lnk"},
      {{"p", "app.exe -x --y", "", "", "App"}, kFolderPrograms, "app.exe", "-x --y", "App.lnk"},
      {{"S", "app.exe   /a"}, kFolderStartMenu, "app.exe", "/a", "app.exe.lnk"},
      {{"t", "app.exe/a"}, kFolderStartup, "app.exe", "/a", "app.exe.lnk"},
      {{"Q", "\"not there.exe\" -z", "", "", "Name.LNK"}, kFolderDesktop, "not there.exe", " -z", "Name.LNK"},
      {{"D", "my tools/run me.exe --now"}, kFolderDesktop, "my tools/run me.exe", "--now", "run me.exe.lnk"},
      {{"D", "nothing here at all"}, kFolderDesktop, "nothing here at all", "", "nothing here at all.lnk"},
      {{"D", "app.exe", "", "", "sub\\Named.txt"}, kFolderDesktop, "app.exe", "", "Named.txt.lnk"},
  };
  for (Case& c : cases) {
    ShortcutPlan plan;
    PlanShortcut(c.fields, &plan);
    EXPECT_EQ(plan.folderId, c.folder) << c.fields[1];
    EXPECT_EQ(fs::path(plan.target), scratch.dir / c.target) << c.fields[1];
    EXPECT_STREQ(plan.arguments, c.arguments) << c.fields[1];
    EXPECT_STREQ(plan.linkName, c.link) << c.fields[1];
  }
  char folder[kNameSize], path[kNameSize];
  // The base, the subfolder and the link name are joined, and the folder ends in a backslash. An
  // empty subfolder, or a base that already ends in one, adds no second separator.
  MakeLinkPath("C:\\Users\\me\\Desktop", "Vek\\Tools", "App.lnk", folder, path);
  EXPECT_STREQ(folder, "C:\\Users\\me\\Desktop\\Vek\\Tools\\");
  EXPECT_STREQ(path, "C:\\Users\\me\\Desktop\\Vek\\Tools\\App.lnk");
  MakeLinkPath("C:\\Desktop\\", "", "App.lnk", folder, path);
  EXPECT_STREQ(path, "C:\\Desktop\\App.lnk");
}

TEST(Actions, DeleteCommand) {
  InScratch scratch;
  for (const char* f : {"a.old", "b.old", "keep.txt", "old/inside.txt", "logs/x.log", "logs/deep/y.log"}) {
    scratch.Touch(f);
  }
  // b.old is made read-only to show that it is deleted anyway.
  fs::permissions(scratch.dir / "b.old", fs::perms::owner_read);
  // "*.old" matches neither the folder "old" nor the file inside it. "logs" removes a whole tree,
  // and a pattern that matches nothing does no harm.
  DeleteMatching("*.old");
  DeleteMatching("logs");
  DeleteMatching("nothing*");
  EXPECT_FALSE(scratch.Has("a.old"));
  EXPECT_FALSE(scratch.Has("b.old")) << "read-only files go too";
  EXPECT_FALSE(scratch.Has("logs"));
  EXPECT_TRUE(scratch.Has("keep.txt"));
  EXPECT_TRUE(scratch.Has("old/inside.txt"));

  // Drive roots with or without a backslash, server shares with or without one, and "/" all count
  // as roots.
  for (const char* root : {"C:\\", "C:", "\\\\server\\share\\", "\\\\server\\share", "/"}) {
    EXPECT_TRUE(IsRootFolder(root)) << root;
  }
  for (const char* folder : {"C:\\x", "\\\\server\\share\\x", "/tmp"}) EXPECT_FALSE(IsRootFolder(folder)) << folder;
}

}  // namespace
