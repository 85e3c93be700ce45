#pragma once
// Shows a text of the script (the default page, the Text commands, the
// licence) over a dialog's text control as a web page in the hosted browser
// control. Texts without a closing HTML tag are first turned into simple
// HTML; where no browser can be hosted, the control receives a readable
// plain-text rendering of that HTML instead.
#include <windows.h>

class BrowserSite;
struct IWebBrowser2;
struct IStream;

class CommentViewer {
 public:
  CommentViewer() = default;
  ~CommentViewer();
  CommentViewer(const CommentViewer&) = delete;
  CommentViewer& operator=(const CommentViewer&) = delete;

  // text must stay valid until Show returns.
  void Show(HINSTANCE instance, HWND control, const char* text);
  // Destroys the viewer's window; the text control stays hidden and the
  // caller shows it.
  void Hide();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCreate(HWND window);
  void LoadHtml(const char* text);
  bool WaitAndLoad(IStream* stream);

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  BrowserSite* site_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  const char* text_ = nullptr;
  bool oleInitialized_ = false;
  bool loaded_ = false;
  // Set while the page is awaited: messages dispatched meanwhile must not
  // show this viewer again.
  bool busy_ = false;
};
