#include "toolkit/items/tab_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolkit/items/items_test_support.h"
#include "toolkit/notifications.h"

namespace {

// Stands in for the view: records page-change notifications and may refuse them.
class NotifyRecorder {
 public:
  NotifyRecorder() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Korvalen.TabTestView";
    ::RegisterClassW(&wc);
    window_ = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~NotifyRecorder() { ::DestroyWindow(window_); }
  HWND window() const { return window_; }

  struct Change {
    int tab, new_index, old_index;
  };
  std::vector<Change> changes;
  bool refuse = false;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<NotifyRecorder*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (msg == WM_NOTIFY && self != nullptr &&
        reinterpret_cast<NMHDR*>(lparam)->code == TKN_TABCHANGING) {
      auto* change = reinterpret_cast<BkNotifyTabChanging*>(lparam);
      self->changes.push_back({change->tab_id, change->new_index, change->old_index});
      if (self->refuse) change->refuse = 1;
      return 0;
    }
    return ::DefWindowProcW(window, msg, wparam, lparam);
  }
  HWND window_;
};

class TabControl : public ::testing::Test {
 protected:
  std::unique_ptr<CBkWindow> Load(const std::string& xml) {
    auto item = LoadTestItem(xml, 0, view.window());
    tabs = dynamic_cast<CBkTabCtrl*>(item.get());
    return item;
  }
  NotifyRecorder view;
  CBkTabCtrl* tabs = nullptr;
};

constexpr char kThreePages[] =
    "<tabctrl id=\"136\" pos=\"0,0,-0,-0\" tabwidth=\"90\" tabheight=\"24\" tabspacing=\"2\" tabpos=\"5\">"
    "<tab title=\"One\"><text id=\"1\" pos=\"0,0\"/></tab>"
    "<tab title=\"Hidden\" hide=\"1\"><text id=\"2\" pos=\"0,0\"/></tab>"
    "<tab title=\"Three\"><text id=\"3\" pos=\"0,0,50,20\"/></tab>"
    "<text id=\"9\"/>"  // not a page: skipped
    "</tabctrl>";

TEST_F(TabControl, SelectPageAsksFirstAndChecksTheIndex) {
  auto item = Load(kThreePages);
  ASSERT_EQ(tabs->PageCount(), 3);
  PlaceTestItem(item.get(), 0, 0, 400, 200);
  struct Case {
    int index;
    bool refuse;
    int answer;
    int current_after;
  };
  const Case cases[] = {
      {0, false, 1, 0},   // the current page: asked, nothing changes
      {5, false, 0, 0},   // no such page, but the dialog was asked first
      {-1, false, 0, 0},
      {2, true, 0, 0},    // refused
      {2, false, 1, 2},
      {1, false, 1, 1},   // a hidden page can still be selected by code
  };
  for (const Case& c : cases) {
    view.changes.clear();
    view.refuse = c.refuse;
    const int old_index = tabs->CurrentPage();
    EXPECT_EQ(tabs->SelectPage(c.index), c.answer) << c.index;
    EXPECT_EQ(tabs->CurrentPage(), c.current_after) << c.index;
    ASSERT_EQ(view.changes.size(), 1u) << c.index;
    EXPECT_EQ(view.changes[0].tab, 136);
    EXPECT_EQ(view.changes[0].new_index, c.index);
    EXPECT_EQ(view.changes[0].old_index, old_index);
  }
  // Only the current page is shown.
  EXPECT_TRUE(tabs->GetPage(1)->IsItemVisible(false));
  EXPECT_FALSE(tabs->GetPage(0)->IsItemVisible(false));
  EXPECT_FALSE(tabs->GetPage(2)->IsItemVisible(false));
}

TEST_F(TabControl, HeadersSkipHiddenPages) {
  auto item = Load(kThreePages);
  PlaceTestItem(item.get(), 10, 20, 400, 200);
  EXPECT_EQ(tabs->CountVisiblePages(), 2);
  RECT header;
  ASSERT_EQ(tabs->GetTabRect(0, header), 1);
  EXPECT_EQ(header.left, 15);
  EXPECT_EQ(header.top, 20);
  EXPECT_EQ(header.right, 105);
  EXPECT_EQ(header.bottom, 44);
  ASSERT_EQ(tabs->GetTabRect(2, header), 1);
  EXPECT_EQ(header.left, 15 + 92);  // right beside the first: the hidden page takes no place
  EXPECT_EQ(tabs->GetTabRect(3, header), 0);
  EXPECT_EQ(tabs->GetTabRect(-1, header), 0);
  // The page area starts below the headers.
  EXPECT_EQ(tabs->page_area().top, 44);
  // A press on the third page's header selects it; on the current header nothing happens.
  view.changes.clear();
  SendItemMessage(item.get(), WM_LBUTTONDOWN, 0, MAKELPARAM(15 + 92 + 10, 30));
  EXPECT_EQ(tabs->CurrentPage(), 2);
  SendItemMessage(item.get(), WM_LBUTTONDOWN, 0, MAKELPARAM(15 + 92 + 10, 30));
  EXPECT_EQ(view.changes.size(), 1u);
  // The strip hits as the tab control; the page area as the current page's items.
  EXPECT_EQ(item->ItemIdAtPoint(300, 30, 0), item->handle());
  EXPECT_EQ(item->ItemIdAtPoint(12, 50, 0), tabs->FindChildById(3)->handle());
}

TEST_F(TabControl, ModuleLayoutWithoutSkinFillsFromOnePixelBelow) {
  auto item = Load("<tabctrl id=\"136\" pos=\"0,0,-0,-0\" tabskin=\"none\" framepos=\"1\"><tab><text id=\"5\"/></tab></tabctrl>");
  PlaceTestItem(item.get(), 0, 0, 300, 200);
  const RECT& area = tabs->GetPage(0)->rect();
  EXPECT_EQ(area.top, 1);
  EXPECT_EQ(area.bottom, 200);
  EXPECT_EQ(area.right, 300);
  EXPECT_EQ(tabs->SelectPage(0), 1);
  EXPECT_EQ(tabs->SelectPage(1), 0);
  EXPECT_NE(tabs->FindChildById(5), nullptr);
  EXPECT_EQ(tabs->FindChildById(136), nullptr);  // the control does not compare its own id
}

TEST_F(TabControl, CurselNamesTheCurrentAndShownPage) {
  auto item = Load(
      "<tabctrl cursel=\"2\"><tab/><tab/><tab/></tabctrl>");
  EXPECT_EQ(tabs->CurrentPage(), 2);
  EXPECT_TRUE(tabs->GetPage(2)->IsItemVisible(false));
  EXPECT_FALSE(tabs->GetPage(0)->IsItemVisible(false));
  // A current page that is hidden gives way to the first visible one.
  auto other = Load("<tabctrl cursel=\"1\"><tab/><tab hide=\"1\"/></tabctrl>");
  EXPECT_EQ(tabs->CurrentPage(), 0);
}

}  // namespace
