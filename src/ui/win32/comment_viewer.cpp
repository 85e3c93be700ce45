#include "ui/win32/comment_viewer.h"

#include <commctrl.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstring>

#include "platform/memory.h"
#include "platform/text.h"
#include "ui/comment_viewer.h"
#include "ui/win32/browser_site.h"

namespace {

constexpr char kClassName[] = "VekHtmlClassName";
constexpr DWORD kLoadTimeout = 10000;
constexpr char kHtmlOpen[] = "<html>";
constexpr char kUtf8Head[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
constexpr char kHtmlClose[] = "</html>";

OSVERSIONINFOA OsVersion() {
  OSVERSIONINFOA info;
  ZeroMemory(&info, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExA(&info)) info.dwPlatformId = VER_PLATFORM_WIN32_NT, info.dwMajorVersion = 5;
  return info;
}

// Windows 95 gets the page in its ANSI code page; every later system in
// UTF-8.
bool PageInUtf8() {
  OSVERSIONINFOA info = OsVersion();
  return !(info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && LOWORD(info.dwBuildNumber) < 1998);
}

void Append(char* page, size_t* length, const char* text, size_t n) {
  memcpy(page + *length, text, n);
  *length += n;
  page[*length] = 0;
}

// The page in the system code page: "<html>", the charset head, the text
// (without an opening html tag of its own), and plain text turned into
// HTML. page holds HtmlBufferSize(strlen(text) + 128) bytes.
void BuildPage(char* page, const char* text, bool utf8) {
  size_t length = 0;
  page[0] = 0;
  Append(page, &length, kHtmlOpen, sizeof(kHtmlOpen) - 1);
  if (utf8) Append(page, &length, kUtf8Head, sizeof(kUtf8Head) - 1);
  const char* start = text;
  while (*start == ' ') start++;
  bool ownOpen = true;
  for (int i = 0; i < 6 && ownOpen; i++) ownOpen = (start[i] | 0x20) == kHtmlOpen[i] || start[i] == kHtmlOpen[i];
  if (ownOpen) {
    Append(page, &length, start + 6, strlen(start + 6));
  } else {
    Append(page, &length, text, strlen(text));
    Append(page, &length, kHtmlClose, sizeof(kHtmlClose) - 1);
  }
  if (!LooksLikeHtml(text)) PlainTextToHtml(page);
}

// Into a fixed global block: the page as UTF-8 after a byte order mark,
// or, where the conversion fails, as it is with a charset no browser knows.
// Returns the block and the bytes used.
HGLOBAL PageBlock(char* page, bool utf8, size_t* used) {
  size_t length = strlen(page);
  // A character of the system code page is at most three UTF-8 bytes.
  size_t size = length * 3 + 4;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (block == nullptr) return nullptr;
  char* out = static_cast<char*>(block);
  if (utf8) {
    int units = MultiByteToWideChar(CP_ACP, 0, page, int(length), nullptr, 0);
    wchar_t* wide = units > 0 ? static_cast<wchar_t*>(MemAlloc(size_t(units) * sizeof(wchar_t))) : nullptr;
    int bytes = 0;
    if (wide != nullptr && MultiByteToWideChar(CP_ACP, 0, page, int(length), wide, units) == units) {
      bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, out + 3, int(size - 3), nullptr, nullptr);
    }
    MemFree(wide);
    if (bytes > 0) {
      out[0] = char(0xEF), out[1] = char(0xBB), out[2] = char(0xBF);
      *used = size_t(bytes) + 3;
      return block;
    }
    char* charset = strstr(page, "charset=utf-8");
    if (charset != nullptr) charset[8] = '_';
  }
  memcpy(out, page, length);
  *used = length;
  return block;
}

}  // namespace

CommentViewer::~CommentViewer() {
  if (oleInitialized_) OleUninitialize();
}

void CommentViewer::Show(HINSTANCE instance, HWND control, const char* text) {
  if (control == nullptr || text == nullptr || busy_) return;
  if (!oleInitialized_) {
    // S_FALSE (OLE already up on this thread) also needs its uninitialise;
    // a failure does not, and leaves the plain text.
    oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
    InitCommonControls();
  }
  loaded_ = false;
  ShowWindow(control, SW_HIDE);

  WNDCLASSA windowClass = {};
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // a second registration fails harmlessly
  instance_ = instance;
  text_ = text;

  HWND parent = GetParent(control);
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  Hide();
  busy_ = true;
  HWND window = CreateWindowExA(0, kClassName, "", WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                                r.bottom - r.top, parent, nullptr, instance, this);
  busy_ = false;
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  if (!loaded_) {
    Hide();
    ShowWindow(control, SW_SHOW);
    size_t length = strlen(text);
    char* page = static_cast<char*>(MemAlloc(HtmlBufferSize(length)));
    char* plain = nullptr;
    if (page != nullptr) {
      memcpy(page, text, length + 1);
      if (!LooksLikeHtml(page)) PlainTextToHtml(page);
      plain = HtmlToPlainText(page);
    }
    SetWindowTextA(control, plain != nullptr ? plain : text);
    MemFree(plain);
    MemFree(page);
  }
  text_ = nullptr;
}

void CommentViewer::Hide() {
  // WM_DESTROY releases the browser and the site.
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  window_ = nullptr;
}

LRESULT CALLBACK CommentViewer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* viewer = reinterpret_cast<CommentViewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (viewer != nullptr) {
    switch (message) {
      case WM_CREATE:
        viewer->OnCreate(window);
        break;
      case WM_SIZE:
        if (viewer->site_ != nullptr) viewer->site_->SetRect(0, 0, LOWORD(lParam), HIWORD(lParam));
        break;
      case WM_DESTROY:
        if (viewer->browser_ != nullptr) viewer->browser_->Release();
        viewer->browser_ = nullptr;
        if (viewer->site_ != nullptr) {
          viewer->site_->Close();
          viewer->site_->Release();
        }
        viewer->site_ = nullptr;
        if (viewer->window_ == window) viewer->window_ = nullptr;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void CommentViewer::OnCreate(HWND window) {
  window_ = window;
  OSVERSIONINFOA info = OsVersion();
  if (info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion < 5) return;
  // Without its HTML engine the browser control never brings a document;
  // the plain text comes at once instead of after the whole wait.
  // From the system folder only: a copy beside the program must not run.
  char engineName[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(engineName, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  memcpy(engineName + n, "\\mshtml.dll", 12);
  HMODULE engine = LoadLibraryA(engineName);
  if (engine == nullptr) return;
  FreeLibrary(engine);
  site_ = BrowserSite::Create(window);
  if (site_ == nullptr) return;
  if (!site_->CreateControl(L"Shell.Explorer")) return;
  site_->Activate(true);
  site_->UIActivate(true);
  IUnknown* control = site_->GetControl();
  if (control == nullptr) return;
  if (FAILED(control->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)))) browser_ = nullptr;
  control->Release();
  if (browser_ == nullptr) return;
  // The page is shown without network access.
  browser_->put_Offline(VARIANT_TRUE);
  LoadHtml(text_);
}

void CommentViewer::LoadHtml(const char* text) {
  if (browser_ == nullptr || text == nullptr) return;
  BSTR blank = SysAllocString(L"about:blank");
  if (blank == nullptr) return;
  VARIANT empty;
  VariantInit(&empty);
  browser_->Navigate(blank, &empty, &empty, &empty, &empty);
  SysFreeString(blank);

  bool utf8 = PageInUtf8();
  char* page = static_cast<char*>(MemAlloc(HtmlBufferSize(strlen(text) + 128)));
  if (page == nullptr) return;
  BuildPage(page, text, utf8);
  size_t used = 0;
  HGLOBAL block = PageBlock(page, utf8, &used);
  MemFree(page);
  if (block == nullptr) return;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return;
  }
  ULARGE_INTEGER size;
  size.QuadPart = used;
  stream->SetSize(size);
  loaded_ = WaitAndLoad(stream);
  stream->Release();
}

bool CommentViewer::WaitAndLoad(IStream* stream) {
  IWebBrowser2* browser = browser_;
  browser->AddRef();  // the window may go while messages are dispatched
  DWORD start = GetTickCount();
  IDispatch* document = nullptr;
  for (;;) {
    if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr) break;
    document = nullptr;
    if (GetTickCount() - start >= kLoadTimeout || browser_ != browser) break;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Kept for the dialog's own loop.
        PostQuitMessage(int(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      // Nothing waiting: let the control's worker run without spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  bool done = false;
  if (document != nullptr) {
    IPersistStreamInit* persist = nullptr;
    if (SUCCEEDED(document->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
      persist->InitNew();
      done = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  bool alive = browser_ == browser;
  browser->Release();
  return done && alive;
}
