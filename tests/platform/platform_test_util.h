#pragma once
// Helpers of the platform tests: a scratch folder and a user interface that
// records what the run reports.
#include <filesystem>
#include <string>
#include <vector>

#include "report/errors.h"
#include "report/user_interface.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "platform/text.h"

// A fresh folder under the system's temporary folder, removed at the end.
// Names inside are joined with '\', which both backends take as separator.
class ScratchDir {
 public:
  ScratchDir() {
    char temp[kNameSize];
    GetTempDir(temp, sizeof(temp));
    path_ = std::string(temp) + "vekplat_" + UniquePart();
    // Left over from an interrupted run: start afresh (a death-test child
    // shares the folder of its parent).
    if (!InDeathTestChild()) Remove();
    CreateDir(path_.c_str(), nullptr, 0);
  }
  ~ScratchDir() {
    if (!InDeathTestChild()) Remove();
  }
  void Remove() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(Native(path_)), ec);
  }
  static bool InDeathTestChild();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  // A name as the standard library takes it, for setting up and checking.
  // Unique per test and process. Windows death tests run the test again in
  // a new process, which must find the same folder: the name comes from the
  // test there (POSIX death tests fork and share the object).
  static std::string UniquePart();

  static std::string Native(std::string name) {
#ifndef _WIN32
    for (char& c : name)
      if (c == '\\') c = '/';
#endif
    return name;
  }

 private:
  std::string path_;
};

std::u16string Wide(const char* utf8);
std::string ReadWhole(const std::string& name);
void WriteWhole(const std::string& name, const std::string& data);
bool Exists(const std::string& name);

// Records log lines; answers the write prompt from a script.
class RecordingUi : public UserInterface {
 public:
  RecordingUi() { SetUserInterface(this); }
  ~RecordingUi() override { SetUserInterface(nullptr); }
  void AppendLogLine(bool error, const char* text) override { lines.push_back((error ? "E:" : "L:") + std::string(text)); }
  bool AskRetryWrite(const char* message) override {
    prompts.push_back(message);
    if (onRetryPrompt) onRetryPrompt();
    return retryAnswers-- > 0;
  }
  std::vector<std::string> lines;
  std::vector<std::string> prompts;
  int retryAnswers = 0;
  void (*onRetryPrompt)() = nullptr;
};
