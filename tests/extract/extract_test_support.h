#pragma once
// Shared set-up of the extraction tests: a scratch folder with the archive
// beside an "out" folder that is the current directory while extracting, a
// scripted user interface, and the global run state reset for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "report/errors.h"
#include "driver/sfx_state.h"
#include "report/user_interface.h"
#include "extract/extractor.h"
#include "platform/paths.h"
#include "vek_builder.h"

namespace vektest {

namespace fs = std::filesystem;

class ScriptedUi : public UserInterface {
 public:
  void AppendLogLine(bool error, const char* text) override { lines.emplace_back(error, text); }
  int ShowPasswordDialog(const char* entryName, char* out) override {
    (void)entryName;
    passwordAsked++;
    if (passwordAnswer > 0) {
      std::string p = password.substr(0, 127);
      std::copy(p.begin(), p.end(), out);
      out[p.size()] = 0;
    }
    return passwordAnswer;
  }
  ReplaceChoice ShowReplaceDialog(const char* name) override {
    replaceAsked.push_back(name);
    if (replies.empty()) return ReplaceChoice::NotShown;
    ReplaceChoice r = replies.front();
    replies.pop_front();
    return r;
  }
  bool ShowRenameDialog(char* name) override {
    if (renames.empty()) return false;
    std::string r = renames.front().substr(0, 79);
    renames.pop_front();
    std::copy(r.begin(), r.end(), name);
    name[r.size()] = 0;
    return true;
  }

  // Whether message `id`, formatted with arg, was logged. A build without
  // the string table (the Windows test programs carry no resources) has
  // empty texts and logs nothing; there only the other effects are checked.
  bool Logged(bool error, MessageId id, const std::string& arg = "") const {
    const char* format = LoadMessage(id);
    if (format[0] == 0) return true;
    char text[1024];
    Format(text, sizeof(text), format, arg.c_str());
    return HasLine(error, text);
  }

  bool HasLine(bool error, const std::string& text) const {
    for (const auto& l : lines)
      if (l.first == error && l.second == text) return true;
    return false;
  }
  int ErrorCount() const {
    int n = 0;
    for (const auto& l : lines) n += l.first ? 1 : 0;
    return n;
  }
  std::string Dump() const {
    std::string s;
    for (const auto& l : lines) s += (l.first ? "E: " : "   ") + l.second + "\n";
    return s;
  }

  std::vector<std::pair<bool, std::string>> lines;
  std::deque<ReplaceChoice> replies;
  std::deque<std::string> renames;
  std::vector<std::string> replaceAsked;
  std::string password;
  int passwordAnswer = -1;
  int passwordAsked = 0;
};

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string("vek_extract_") + info->test_suite_name() + "_" + info->name();
    for (char& c : leaf)
      if (c == '/') c = '_';
    root_ = fs::temp_directory_path() / leaf;
    ForceRemove(root_);
    fs::create_directories(root_ / "out");
    savedDir_ = fs::current_path();
    fs::current_path(root_ / "out");
    errorState.exitCode = Success;
    sfx = SfxState();
    SetUserInterface(&ui);
  }

  void TearDown() override {
    SetUserInterface(nullptr);
    fs::current_path(savedDir_);
    ForceRemove(root_);
  }

  // A fresh, empty "out" as the current directory.
  void ResetOut() {
    fs::current_path(root_);
    ForceRemove(root_ / "out");
    fs::create_directories(root_ / "out");
    fs::current_path(root_ / "out");
  }

  static void ForceRemove(const fs::path& p) {
    std::error_code ec;
    if (!fs::exists(p, ec)) return;
    for (auto it = fs::recursive_directory_iterator(p, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(p, ec);
  }

  std::string WriteArchive(const Builder& b, const std::string& name = "test.vek") {
    fs::path p = root_ / name;
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.Bytes().data()), static_cast<std::streamsize>(b.Bytes().size()));
    return p.string();
  }

  // Extracts everything (mask "*") into the current directory ("out").
  int Extract(const Builder& b, bool testOnly = false) {
    std::string path = WriteArchive(b);
    ExtractionCommand command;
    command.includeMasks.AddString("*");
    command.archiveNames.AddString(path.c_str());
    command.testOnly = testOnly;
    Extractor extractor;
    extractor.RunExtraction(&command);
    return errorState.exitCode;
  }

  // Test paths are UTF-8 on every system.
  static fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
  fs::path Out(const std::string& relative) const { return root_ / "out" / U8(relative); }

  static std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  static void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
  }

  // Every file and folder below the scratch root, relative and '/'-separated.
  std::vector<std::string> Tree() const {
    std::vector<std::string> all;
    for (auto& e : fs::recursive_directory_iterator(root_)) {
      std::u8string u8 = fs::relative(e.path(), root_).generic_u8string();
      all.emplace_back(u8.begin(), u8.end());
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  ScriptedUi ui;
  fs::path root_;
  fs::path savedDir_;
};

}  // namespace vektest
