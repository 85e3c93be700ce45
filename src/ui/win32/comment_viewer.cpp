#include "ui/win32/comment_viewer.h"

#include <cstring>

#include "platform/text.h"
#include "ui/comment_viewer.h"

void CommentViewer::Show(HINSTANCE instance, HWND control, const char* text) {
  instance_ = instance;
  control_ = control;
  loaded_ = false;
  if (control == nullptr || text == nullptr) return;
  // The browser control is not hosted: the plain-text rendering of the same
  // page goes into the text control.
  ShowWindow(control, SW_SHOW);
  size_t length = strlen(text);
  char* page = static_cast<char*>(MemAlloc(HtmlBufferSize(length)));
  if (page == nullptr) {
    SetWindowTextA(control, text);
    return;
  }
  memcpy(page, text, length + 1);
  if (!LooksLikeHtml(page)) PlainTextToHtml(page);
  char* plain = HtmlToPlainText(page);
  SetWindowTextA(control, plain != nullptr ? plain : text);
  MemFree(plain);
  MemFree(page);
}

void CommentViewer::Hide() { control_ = nullptr; }
