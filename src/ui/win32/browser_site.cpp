/*
 * Implements the COM container that hosts a browser control inside one child window. A single
 * reference-counted object answers for the client site, in-place site, frame and dispatch
 * interfaces, and QueryInterface hands out casts of the same object. CreateControl makes the
 * control and attaches this site. Activate, UIActivate and SetRect then drive it through OLE verbs
 * and the cached rectangle rect_. Close detaches and releases the control, while Release frees the
 * site itself once its count reaches zero.
 */
#include "ui/win32/browser_site.h"

#include <ocidl.h>

#include <new>

#include "platform/memory.h"

BrowserSite::BrowserSite(HWND window) : window_(window) {
  // Until the first resize the control fills the window as created.
  if (!GetClientRect(window, &rect_)) SetRectEmpty(&rect_);
}

BrowserSite* BrowserSite::Create(HWND window) {
  // The object lives in a MemAlloc block built with placement new, so it must be freed only
  // through Release, which pairs the destructor with MemFree; the count starts at 1 for the
  // caller.
  void* block = MemAlloc(sizeof(BrowserSite));
  return block != nullptr ? new (block) BrowserSite(window) : nullptr;
}

HRESULT BrowserSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // IUnknown maps to the IOleClientSite cast so every IUnknown query of this object yields the
  // same pointer, as COM identity comparisons require.
  if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (iid == IID_IOleInPlaceSite) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (iid == IID_IOleInPlaceFrame) {
    *out = static_cast<IOleInPlaceFrame*>(this);
  } else if (iid == IID_IDispatch) {
    *out = static_cast<IDispatch*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Every successful query adds a reference the caller must release, whichever part it asked for.
  AddRef();
  return S_OK;
}

ULONG BrowserSite::AddRef() { return ULONG(++refCount_); }

ULONG BrowserSite::Release() {
  // The count is read into a local before the object may be destroyed, so the return value never
  // touches freed memory.
  LONG count = --refCount_;
  if (count == 0) {
    // The last reference also drops the control if Close was never called.
    if (control_ != nullptr) control_->Release();
    control_ = nullptr;
    this->~BrowserSite();
    MemFree(this);
  }
  return ULONG(count);
}

HRESULT BrowserSite::SaveObject() { return E_NOTIMPL; }
HRESULT BrowserSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
HRESULT BrowserSite::GetContainer(IOleContainer**) { return E_NOINTERFACE; }
HRESULT BrowserSite::ShowObject() { return S_OK; }
HRESULT BrowserSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT BrowserSite::RequestNewObjectLayout() { return E_NOTIMPL; }

HRESULT BrowserSite::GetWindow(HWND* out) {
  if (out == nullptr) return E_POINTER;
  // A destroyed window yields S_FALSE and leaves *out untouched.
  if (!IsWindow(window_)) return S_FALSE;
  *out = window_;
  return S_OK;
}
HRESULT BrowserSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT BrowserSite::CanInPlaceActivate() { return S_OK; }
HRESULT BrowserSite::OnInPlaceActivate() { return S_OK; }
HRESULT BrowserSite::OnUIActivate() { return S_OK; }

HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                      LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  if (frame != nullptr) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame is this object, handed out as an out parameter, so it carries its own reference.
    AddRef();
  }
  // Null tells the control there is no separate document window.
  if (document != nullptr) *document = nullptr;
  RECT client;
  // Position and clip are both the whole current client area, so the control fills the window.
  if (!GetClientRect(window_, &client)) SetRectEmpty(&client);
  if (position != nullptr) *position = client;
  if (clip != nullptr) *clip = client;
  if (info != nullptr) {
    info->cb = 20;  // the original frame info, without newer fields
    info->fMDIApp = FALSE;
    info->hwndFrame = window_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT BrowserSite::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT BrowserSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
HRESULT BrowserSite::OnInPlaceDeactivate() { return S_OK; }
HRESULT BrowserSite::DiscardUndoState() { return E_NOTIMPL; }
HRESULT BrowserSite::DeactivateAndUndo() { return E_NOTIMPL; }
HRESULT BrowserSite::OnPosRectChange(LPCRECT) { return S_OK; }

HRESULT BrowserSite::GetBorder(LPRECT) { return E_NOTIMPL; }
HRESULT BrowserSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }

HRESULT BrowserSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT BrowserSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT BrowserSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
// Status text from the control is accepted and dropped.
HRESULT BrowserSite::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT BrowserSite::EnableModeless(BOOL) { return E_NOTIMPL; }
HRESULT BrowserSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }

HRESULT BrowserSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT BrowserSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT BrowserSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) {
  if (ids != nullptr) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT BrowserSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

bool BrowserSite::CreateControl(const wchar_t* progId) {
  CLSID clsid;
  // CLSIDFromString accepts either a braced class ID or a ProgID such as "Shell.Explorer".
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(progId), &clsid))) return false;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&control_)))) {
    // Cleared so that DoVerb, SetRect, Close and GetControl all see no control after a failed
    // creation.
    control_ = nullptr;
    return false;
  }
  IOleObject* object = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    // The site is attached before InitNew, so the control can reach its site while it initialises.
    object->SetClientSite(static_cast<IOleClientSite*>(this));
    object->Release();
  }
  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    persist->Release();
  }
  return true;
}

void BrowserSite::DoVerb(LONG verb, const RECT* rect) {
  if (control_ == nullptr) return;
  IOleObject* object = nullptr;
  if (FAILED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) return;
  // The control is parented to window_ and placed at rect, or gets no rectangle when rect is null
  // (as for hide).
  object->DoVerb(verb, nullptr, static_cast<IOleClientSite*>(this), 0, window_, rect);
  object->Release();
}

void BrowserSite::Activate(bool show) {
  if (show) {
    // In-place activation comes first and showing second, both at the last rectangle from the
    // constructor or SetRect.
    DoVerb(OLEIVERB_INPLACEACTIVATE, &rect_);
    DoVerb(OLEIVERB_SHOW, &rect_);
  } else {
    DoVerb(OLEIVERB_HIDE, nullptr);
  }
}

void BrowserSite::UIActivate(bool on) {
  if (on) DoVerb(OLEIVERB_UIACTIVATE, &rect_);
}

void BrowserSite::SetRect(int left, int top, int right, int bottom) {
  // Stored even without a control, so a later Activate uses the newest size.
  rect_ = {left, top, right, bottom};
  if (control_ == nullptr) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (FAILED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) return;
  // Position and clip are the same rectangle.
  inPlace->SetObjectRects(&rect_, &rect_);
  inPlace->Release();
}

void BrowserSite::Close() {
  if (control_ == nullptr) return;
  IOleObject* object = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    // Closing without saving and then clearing the client site drops the control's references to
    // this site.
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
  }
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  IUnknown* control = control_;
  // control_ is cleared before the release, so a Release of this site reached from inside it does
  // not release the control a second time.
  control_ = nullptr;
  control->Release();
}

IUnknown* BrowserSite::GetControl() {
  // The caller owns the added reference and must release it.
  if (control_ != nullptr) control_->AddRef();
  return control_;
}
