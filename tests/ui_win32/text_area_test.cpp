// The start dialog's log: lines reach the rich edit in batches, yet every
// line arrives, in order, plain lines without and error lines with their
// bold dark red, however the batches fall.
#include <gtest/gtest.h>

#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/sfx_state.h"
#include "ui/win32/start_dialog.h"

namespace {

class TextAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(LoadLibraryA("riched32.dll"), nullptr);
    dialog_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog_, nullptr);
    // A dialog font of normal weight, which the rich edit takes over (the
    // system font that a window without one has is bold).
    SendMessageA(dialog_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // The template's plain edit, which the rich edit replaces.
    ASSERT_NE(CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_MULTILINE, 10, 10, 500, 300, dialog_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdTextArea)), nullptr, nullptr),
              nullptr);
    ReplaceTextArea(dialog_);
    area_ = GetDlgItem(dialog_, kIdTextArea);
    ASSERT_NE(area_, nullptr);
    char name[32] = "";
    GetClassNameA(area_, name, sizeof(name));
    ASSERT_EQ(lstrcmpiA(name, "RichEdit"), 0) << name;
    sfx.mainWindow = dialog_;
    sfx.startViewer = nullptr;
    sfx.logStarted = false;
  }
  void TearDown() override {
    FlushLog();
    sfx.mainWindow = nullptr;
    sfx.logStarted = false;
    if (dialog_ != nullptr) DestroyWindow(dialog_);
  }

  std::string Text() {
    LRESULT length = SendMessageA(area_, WM_GETTEXTLENGTH, 0, 0);
    std::string text(size_t(length) + 1, '\0');
    SendMessageA(area_, WM_GETTEXT, WPARAM(length + 1), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(strlen(text.c_str()));
    return text;
  }

  static std::string WithoutCarriageReturns(const std::string& text) {
    std::string lines;
    for (char ch : text) {
      if (ch != '\r') lines += ch;
    }
    return lines;
  }

  // The format of the character at `position` of the text area.
  CHARFORMATA FormatAt(LONG position) {
    SendMessageA(area_, EM_SETSEL, position, position + 1);
    CHARFORMATA format = {};
    format.cbSize = sizeof(format);
    SendMessageA(area_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
  }

  HWND dialog_ = nullptr;
  HWND area_ = nullptr;
  Win32UserInterface ui_;
};

TEST_F(TextAreaTest, EveryLineArrivesInOrderWithItsFormat) {
  // Long lines in quick succession fill the pending buffer many times over
  // before the update interval is up; short ones between them; an error line
  // in the middle goes in after the plain lines before it.
  std::string want;
  const int lines = 2000, errorAt = 1234;
  std::string errorLine;
  for (int i = 0; i < lines; i++) {
    std::string line = "Extracting f" + std::to_string(i) + std::string(size_t(i * 37 % 230), 'x') + ".txt";
    ui_.AppendLogLine(false, line.c_str());
    want += line + "\n";
    if (i == errorAt) {
      errorLine = "CRC failed in f" + std::to_string(i);
      ui_.AppendLogLine(true, errorLine.c_str());
      want += errorLine + "\n";
    }
  }
  ASSERT_TRUE(sfx.logStarted);
  FlushLog();
  std::string raw = Text();
  std::string got = WithoutCarriageReturns(raw);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at " << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();

  // Positions in the text as the control gives it (with its line breaks).
  LONG errorStart = LONG(raw.find(errorLine));
  CHARFORMATA error = FormatAt(errorStart + 3);
  EXPECT_TRUE(error.dwEffects & CFE_BOLD);
  EXPECT_FALSE(error.dwEffects & CFE_AUTOCOLOR);
  EXPECT_EQ(error.crTextColor, RGB(160, 0, 0));
  for (LONG position : {LONG(3), errorStart - 5, errorStart + LONG(errorLine.size()) + 5, LONG(raw.size()) - 5}) {
    CHARFORMATA plain = FormatAt(position);
    EXPECT_FALSE(plain.dwEffects & CFE_BOLD) << "at " << position;
    EXPECT_TRUE(plain.dwEffects & CFE_AUTOCOLOR) << "at " << position;
  }
}

}  // namespace
