// The browser control's site as the control sees it: which interfaces it
// answers, its reference count, and the window context it reports.
#include "ui/win32/browser_site.h"

#include <gtest/gtest.h>

namespace {

class BrowserSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    site_ = BrowserSite::Create(window_);
    ASSERT_NE(site_, nullptr);
  }
  void TearDown() override {
    if (site_ != nullptr) {
      // Each test must leave exactly the creator's reference, so that this release brings the
      // count to 0.
      EXPECT_EQ(site_->Release(), 0u);
    }
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND window_ = nullptr;
  BrowserSite* site_ = nullptr;
};

// Each supported interface is reached by QueryInterface, which adds a reference that the loop
// releases again.
TEST_F(BrowserSiteTest, AnswersItsFourInterfacesWithAReference) {
  IUnknown* identity = nullptr;
  ASSERT_EQ(site_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  struct Case {
    const IID* iid;
    void* part;
  } cases[] = {
      {&IID_IOleClientSite, static_cast<IOleClientSite*>(site_)},
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(site_)},
      {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(site_)},
      {&IID_IDispatch, static_cast<IDispatch*>(site_)},
  };
  for (const Case& c : cases) {
    IUnknown* part = nullptr;
    ASSERT_EQ(site_->QueryInterface(*c.iid, reinterpret_cast<void**>(&part)), S_OK);
    // The returned pointer must be the object's own base-class pointer for that interface, not a
    // separate helper object.
    EXPECT_EQ(static_cast<void*>(part), c.part);
    // Every part leads back to the same object.
    IUnknown* back = nullptr;
    ASSERT_EQ(part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, identity);
    back->Release();
    part->Release();
  }
  // The IUnknown identity is the IOleClientSite base, so identity comparisons agree across every
  // interface.
  EXPECT_EQ(static_cast<void*>(identity), static_cast<void*>(static_cast<IOleClientSite*>(site_)));
  // The creator's reference and this one.
  EXPECT_EQ(identity->Release(), 1u);

  // The out pointer is preset to a non-null value to show that a failed query clears it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(site_->QueryInterface(IID_IOleObject, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // A null out pointer is rejected with E_POINTER.
  EXPECT_EQ(site_->QueryInterface(IID_IOleClientSite, nullptr), E_POINTER);
}

TEST_F(BrowserSiteTest, WindowContextIsTheWholeClientArea) {
  IOleInPlaceFrame* frame = nullptr;
  // Preset to a non-null value so the test sees the site set it to null, meaning it offers no
  // document window.
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO info = {};
  ASSERT_EQ(site_->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(site_));
  EXPECT_EQ(document, nullptr);
  RECT client;
  GetClientRect(window_, &client);
  EXPECT_TRUE(EqualRect(&position, &client));
  EXPECT_TRUE(EqualRect(&clip, &client));
  // The caller passes the structure zeroed, so the site fills in cb itself.
  EXPECT_EQ(info.cb, 20u);
  EXPECT_FALSE(info.fMDIApp);
  EXPECT_EQ(info.hwndFrame, window_);
  EXPECT_EQ(info.haccel, nullptr);
  // GetWindowContext adds a reference to the frame it hands out; releasing it leaves the creator's
  // reference, so the count is 1.
  EXPECT_EQ(frame->Release(), 1u);
}

TEST_F(BrowserSiteTest, ReportsItsWindowWhileItExists) {
  HWND got = nullptr;
  EXPECT_EQ(site_->GetWindow(&got), S_OK);
  EXPECT_EQ(got, window_);
  // Clearing window_ after destroying it keeps TearDown from destroying the window a second time.
  DestroyWindow(window_);
  window_ = nullptr;
  // Once the window is gone, GetWindow reports S_FALSE rather than S_OK.
  EXPECT_EQ(site_->GetWindow(&got), S_FALSE);
}

TEST_F(BrowserSiteTest, OffersNoAmbientProperties) {
  OLECHAR name[] = L"ambient";
  LPOLESTR names[] = {name};
  DISPID id = 7;
  // id starts at a non-zero value to show that an unknown name gets DISPID_UNKNOWN written back.
  EXPECT_EQ(site_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(site_->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(site_->GetContainer(nullptr), E_NOINTERFACE);
}

TEST_F(BrowserSiteTest, AnUnknownControlClassLeavesNoControl) {
  // CreateControl needs OLE started on this thread. Any non-negative result counts, including
  // S_FALSE when OLE is already started.
  ASSERT_EQ(OleInitialize(nullptr) >= 0, true);
  EXPECT_FALSE(site_->CreateControl(L"Vek.NoSuchControl"));
  EXPECT_EQ(site_->GetControl(), nullptr);
  // Close must be harmless when no control was ever created.
  site_->Close();  // nothing to close
  OleUninitialize();
}

}  // namespace
