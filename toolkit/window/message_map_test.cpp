/*
 * Checks message routing with real windows: a derived map that passes messages to its base map,
 * and a parent that reflects notifications to its child. Return values differ by handler, so the
 * answer to SendMessage tells which one had the last word.
 */
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/window/window_base.h"

namespace {

constexpr UINT kShared = WM_APP + 1;
constexpr UINT kOwn = WM_APP + 2;

class BaseWindow : public kvw::WindowBase {
 public:
  int base_calls = 0;
  KV_BEGIN_MSG_MAP(BaseWindow)
    KV_MESSAGE_HANDLER(kShared, OnShared)
  KV_END_MSG_MAP()
  LRESULT OnShared(UINT, WPARAM, LPARAM, BOOL&) {
    ++base_calls;
    return 10;
  }
};

class DerivedWindow : public BaseWindow {
 public:
  // When true, OnShared clears the handled flag and the chained base map gets the message too.
  bool pass_on = true;
  int derived_calls = 0;
  std::vector<UINT> reflected;
  KV_BEGIN_MSG_MAP(DerivedWindow)
    KV_MESSAGE_HANDLER(kShared, OnShared)
    KV_MESSAGE_HANDLER(kOwn, OnOwn)
    KV_MESSAGE_RANGE_HANDLER(kvw::kReflectedBase + WM_NOTIFY, kvw::kReflectedBase + WM_NOTIFY,
                             OnReflected)
    KV_CHAIN_MSG_MAP(BaseWindow)
    KV_REFLECT_NOTIFICATIONS()
  KV_END_MSG_MAP()
  LRESULT OnShared(UINT, WPARAM, LPARAM, BOOL& handled) {
    ++derived_calls;
    handled = pass_on ? FALSE : TRUE;
    return 20;
  }
  LRESULT OnOwn(UINT, WPARAM wparam, LPARAM, BOOL&) { return LRESULT(wparam) * 2; }
  LRESULT OnReflected(UINT msg, WPARAM, LPARAM, BOOL&) {
    reflected.push_back(msg);
    return 77;
  }
};

struct Windows {
  Windows() {
    kvw::RegisterClassOnce(L"Korvalen.MessageMapTest", 0, nullptr, nullptr);
    parent.CreateBoundWindow(L"Korvalen.MessageMapTest", nullptr, nullptr, L"", WS_POPUP, 0, 0);
    child.CreateBoundWindow(L"Korvalen.MessageMapTest", parent.hwnd(), nullptr, L"", WS_CHILD, 0,
                            5);
  }
  // Members are destroyed in reverse order, so the child goes before its parent.
  DerivedWindow parent, child;
};

TEST(MessageMap, ClearedHandledFlagPassesTheMessageOnToTheChainedMap) {
  Windows w;
  ASSERT_NE(w.parent.hwnd(), nullptr);
  // The derived handler runs first and answers 20, but with the flag cleared the base handler's 10
  // replaces it.
  EXPECT_EQ(::SendMessageW(w.parent.hwnd(), kShared, 0, 0), 10);
  EXPECT_EQ(w.parent.derived_calls, 1);
  EXPECT_EQ(w.parent.base_calls, 1);
  w.parent.pass_on = false;
  EXPECT_EQ(::SendMessageW(w.parent.hwnd(), kShared, 0, 0), 20);
  EXPECT_EQ(w.parent.base_calls, 1);
  EXPECT_EQ(::SendMessageW(w.parent.hwnd(), kOwn, 21, 0), 42);
}

TEST(MessageMap, NotificationsAreReflectedToTheSenderAtPlus0x2000) {
  Windows w;
  NMHDR header = {w.child.hwnd(), 5, 123};
  // No entry of the parent takes WM_NOTIFY, so it reaches the reflecting entry last. The child's
  // 77 travels back as the parent's answer.
  EXPECT_EQ(::SendMessageW(w.parent.hwnd(), WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&header)), 77);
  ASSERT_EQ(w.child.reflected.size(), 1u);
  EXPECT_EQ(w.child.reflected[0], 0x2000u + WM_NOTIFY);
  // A notification from no window is not reflected and gets the default answer.
  NMHDR orphan = {nullptr, 6, 1};
  EXPECT_EQ(::SendMessageW(w.parent.hwnd(), WM_NOTIFY, 6, reinterpret_cast<LPARAM>(&orphan)), 0);
  EXPECT_EQ(w.child.reflected.size(), 1u);
}

TEST(MessageMap, ObjectGoingFirstDetachesAndDestroysItsWindow) {
  HWND window;
  {
    Windows w;
    // The handle is copied out because the objects are gone when it is checked again.
    window = w.parent.hwnd();
    ASSERT_TRUE(::IsWindow(window));
  }
  EXPECT_FALSE(::IsWindow(window));
}

}  // namespace
