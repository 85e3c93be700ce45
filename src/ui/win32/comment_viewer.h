#pragma once
// Shows a text of the script (the default page, the Text commands, the
// licence) in a dialog's text control. Texts without a closing HTML tag
// are first turned into simple HTML; where no browser control is hosted,
// the control receives a readable plain-text rendering of that HTML.
#include <windows.h>

class CommentViewer {
 public:
  CommentViewer() = default;
  ~CommentViewer() = default;
  CommentViewer(const CommentViewer&) = delete;
  CommentViewer& operator=(const CommentViewer&) = delete;

  // text must stay valid until Show returns.
  void Show(HINSTANCE instance, HWND control, const char* text);
  // The text control stays as it is; the caller shows it.
  void Hide();

 private:
  HINSTANCE instance_ = nullptr;
  HWND control_ = nullptr;
  bool loaded_ = false;
};
