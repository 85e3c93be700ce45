/*
 * Implements the test helpers declared in the header. These are the unique scratch-folder name,
 * death-test detection and UTF-8 to wide conversion. They also include whole-file read, write and
 * existence checks, which go through the standard library rather than the code under test.
 */
#include "platform_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <unistd.h>
#endif

// The name is made of the test suite, the test name and a counter that restarts for each new test,
// so a Windows death-test child that reruns the same test derives the same folder. On POSIX the
// process id is added as well.
std::string ScratchDir::UniquePart() {
  static std::string lastTest;
  static int counter = 0;
  std::string test = "none";
  if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
    test = std::string(info->test_suite_name()) + "_" + info->name();
  if (test != lastTest) counter = 0;
  lastTest = test;
  std::string part = test + "_" + std::to_string(counter++);
#ifndef _WIN32
  part += "_" + std::to_string(getpid());
#endif
  return part;
}

// gtest sets the internal_run_death_test flag only in the child process of a death test.
bool ScratchDir::InDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

std::u16string Wide(const char* utf8) {
  char16_t buffer[kNameSize];
  Utf8ToWide(utf8, buffer, kNameSize);
  // The buffer is copied into the returned string up to its terminator.
  return buffer;
}

static std::filesystem::path PathOf(const std::string& name) {
  // Test names are UTF-8 (ASCII on the Windows side of the checks).
  return std::filesystem::u8path(ScratchDir::Native(name));
}

std::string ReadWhole(const std::string& name) {
  std::ifstream in(PathOf(name), std::ios::binary);
  // Binary mode keeps the bytes unchanged, and a missing file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& name, const std::string& data) {
  std::ofstream out(PathOf(name), std::ios::binary);
  out << data;
}

bool Exists(const std::string& name) {
  std::error_code ec;
  // The error_code overload reports a failure as false instead of throwing.
  return std::filesystem::exists(PathOf(name), ec);
}
