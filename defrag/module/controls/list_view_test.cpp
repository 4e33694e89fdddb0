// The owner-drawn list in a window that reflects its notifications, as toolkit views do: sort
// order, row bounds, check toggling only inside the square, link clicks, messages and pixels.
#include "defrag/module/controls/list_view.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drawing/tests/canvas_test_support.h"
#include "toolkit/window/app_module.h"

namespace {

// The list initialiser names just kind and text, so white text and a progress range of 0 to 100
// come from ListCell's defaults.
ListRow RowOf(std::vector<std::wstring> texts) {
  ListRow row;
  for (auto& text : texts) row.cells.push_back(ListCell{CELL_TEXT, text});
  return row;
}

// The cases pin down plain text order. "B" (0x42) sorts before "a" (0x61), and "10 GB" before "9
// GB" because '1' is below '9', so sizes are not compared as numbers. A row without the column's
// cell counts as empty and sorts before "a". Equal texts give 0 in either direction.
TEST(ListOrder, CodeUnitsWithDirectionAndMissingCells) {
  struct Case {
    ListRow a, b;
    int column, direction, expected;
  } const cases[] = {
      {RowOf({L"B"}), RowOf({L"a"}), 0, 1, -1},
      {RowOf({L"x", L"10 GB"}), RowOf({L"y", L"9 GB"}), 1, 1, -1},
      {RowOf({L"x", L"10 GB"}), RowOf({L"y", L"9 GB"}), 1, -1, 1},
      {RowOf({L"x"}), RowOf({L"y", L"a"}), 1, 1, -1},
      {RowOf({L"same"}), RowOf({L"same"}), 0, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareRowsByColumn(c.a, c.b, c.column, c.direction), c.expected);
}

// Equal bounds have no distance to divide by and give 0. A value of 250 is clamped to 100, so 100
// / 100 is 1. With reversed bounds the smaller one is the start: (25 - 0) / 100 is 0.25.
TEST(ListOrder, ProgressRatioClampsAndOrdersBounds) {
  EXPECT_EQ(ProgressRatio(5, 5, 7), 0);
  EXPECT_EQ(ProgressRatio(0, 100, 250), 1);
  EXPECT_EQ(ProgressRatio(100, 0, 25), 0.25);
}

// A top-level window that sends the list's notifications back to it.
class Host : public kvw::WindowBase {
 public:
  // The list sends its notifications and owner-draw requests to its parent. Without the reflection
  // they would end here and the pixel tests would find no drawn rows.
  KV_BEGIN_MSG_MAP(Host)
    KV_REFLECT_NOTIFICATIONS()
  KV_END_MSG_MAP()
};

class ListWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    kvw::RegisterClassOnce(L"Korvalen.ListTestHost", 0, nullptr, nullptr);
    const RECT rect = {0, 0, 700, 300};
    ASSERT_NE(host_.CreateBoundWindow(L"Korvalen.ListTestHost", nullptr, &rect, L"list",
                                      WS_POPUP | WS_VISIBLE, 0, 0),
              nullptr);
    // The tests run the shredder build because two of them check the strip beside the items.
    list_ = std::make_unique<CListViewCtrlEx>(true);
    const RECT area = {0, 0, 690, 290};
    ASSERT_NE(list_->CreateListWindow(host_.hwnd(), &area, 20002), nullptr);
    // The columns take 250 + 100 + 100 = 450 of the list's 690 pixels, which leaves room on the
    // right for the 150 pixel strip and for a sample beyond it.
    for (int i = 0; i < 3; ++i) list_->InsertColumn(i, L"T", LVCFMT_LEFT, i == 0 ? 250 : 100);
    ::SendMessageW(list_->hwnd(), WM_SETFONT, WPARAM(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  }
  // The list goes first, while the host window that is its parent still exists.
  void TearDown() override { list_.reset(); }

  // The list's reflected click at a point of the row (client coordinates).
  void Click(int row, int column, POINT point) {
    // The message is sent already reflected, straight to the list, so neither the host nor a real
    // mouse takes part. It is handled before the call returns, while what the list posts waits in
    // the queue for Posted.
    NMITEMACTIVATE click = {};
    click.hdr = {list_->hwnd(), 20002, UINT(NM_CLICK)};
    click.iItem = row;
    click.iSubItem = column;
    click.ptAction = point;
    ::SendMessageW(list_->hwnd(), kvw::kReflectedBase + WM_NOTIFY, 20002, reinterpret_cast<LPARAM>(&click));
  }
  RECT Bounds(int row) {
    RECT rect = {};
    // On input the left field tells the list view which rectangle of the item is wanted.
    rect.left = LVIR_BOUNDS;
    ::SendMessageW(list_->hwnd(), LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  std::vector<MSG> Posted() {
    std::vector<MSG> messages;
    MSG msg;
    // The filter lets through the three list messages, whose numbers are consecutive, and takes
    // them off the queue. A call therefore returns what came since the previous one, and tests
    // drop a result to start from an empty queue.
    while (::PeekMessageW(&msg, host_.hwnd(), WM_LISTVIEW_HOT_ROW, WM_LISTVIEW_CHECK_CHANGED, PM_REMOVE)) {
      messages.push_back(msg);
    }
    return messages;
  }
  int Add(const std::wstring& name, const std::wstring& size) {
    const int row = list_->AppendRow(name);
    list_->AppendCell(row, size);
    return row;
  }

  Host host_;
  std::unique_ptr<CListViewCtrlEx> list_;
};

TEST_F(ListWindow, RowBoundsAnswerNeutralValues) {
  Add(L"a", L"1 B");
  EXPECT_EQ(list_->AppendCell(-1, L"x"), -1);
  EXPECT_EQ(list_->AppendCell(1, L"x"), -1);
  EXPECT_EQ(list_->GetRowData(5), nullptr);
  EXPECT_EQ(list_->GetCheckState(-1), 0);
  // AppendCell answers the row's new cell count, not an index: Add made two cells, so the third
  // returns 3 and is found at index 2.
  EXPECT_EQ(list_->AppendCell(0, L"date"), 3);
  EXPECT_EQ(list_->GetRowData(0)->cells[2].text, L"date");
}

TEST_F(ListWindow, OnlyTheSquareTogglesAndPostsOnce) {
  Add(L"C:\\a.txt", L"1 B");
  Add(L"C:\\b.txt", L"2 B");
  Posted();
  const RECT row = Bounds(1);
  // The square of 13 pixels is centred in the row: (30 - 13) / 2 rounds down to 8 pixels below the
  // row's top. It covers 6 to 18 pixels from the left and top to top + 12.
  const int top = row.top + (row.bottom - row.top - 13) / 2;
  // The steps act on one row in turn, so each expected state includes the earlier clicks: the
  // third checks the row and the fourth, on the square's last pixel, unchecks it again.
  struct Step {
    POINT at;
    int state;
  } const steps[] = {
      {{row.left + 5, top + 6}, 0},   // left of the square
      {{row.left + 19, top + 6}, 0},  // right edge is outside
      {{row.left + 6, top + 6}, 1},
      {{row.left + 18, top + 12}, 0},
      {{row.left + 10, top + 13}, 0},  // below the square
  };
  int toggles = 0;
  for (const Step& step : steps) {
    Click(1, 0, step.at);
    EXPECT_EQ(list_->GetCheckState(1), step.state) << step.at.x << "," << step.at.y;
    const std::vector<MSG> posted = Posted();
    const bool toggled = (step.at.x >= row.left + 6 && step.at.x < row.left + 19 && step.at.y >= top &&
                          step.at.y < top + 13);
    ASSERT_EQ(posted.size(), toggled ? 1u : 0u);
    if (toggled) {
      ++toggles;
      EXPECT_EQ(posted[0].message, WM_LISTVIEW_CHECK_CHANGED);
      EXPECT_EQ(posted[0].wParam, 1u);
      EXPECT_EQ(posted[0].lParam, step.state);
    }
  }
  EXPECT_EQ(toggles, 2);
  // Row 0 was never clicked, which shows that the toggle went to the row named in the
  // notification.
  EXPECT_EQ(list_->GetCheckState(0), 0);
}

TEST_F(ListWindow, LinkTextPostsItsCellAndLeavesTheCheck) {
  Add(L"C:\\a.txt", L"repair");
  list_->GetRowData(0)->cells[1].kind = CELL_LINK;
  RECT cell = {};
  // The list view expects the column index in top and the wanted part in left, and overwrites both
  // with the answer.
  cell.top = 1;
  cell.left = LVIR_LABEL;
  ::SendMessageW(list_->hwnd(), LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
  Posted();
  Click(0, 1, {cell.left + 5, (cell.top + cell.bottom) / 2});
  std::vector<MSG> posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, WM_LISTVIEW_LINK_CLICK);
  EXPECT_EQ(posted[0].lParam, 1);
  // Three pixels from the cell's right edge is still the link's cell but past its short text, so
  // nothing is posted.
  Click(0, 1, {cell.right - 3, (cell.top + cell.bottom) / 2});
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(list_->GetCheckState(0), 0);
}

TEST_F(ListWindow, HeaderClicksSortThenReverse) {
  Add(L"a", L"9 GB");
  Add(L"B", L"10 GB");
  Add(L"c", L"1 KB");
  const auto first = [&] { return list_->GetRowData(0)->cells[0].text; };
  NMLISTVIEW click = {};
  click.hdr = {list_->hwnd(), 20002, UINT(LVN_COLUMNCLICK)};
  const auto column = [&](int index) {
    click.iSubItem = index;
    ::SendMessageW(list_->hwnd(), kvw::kReflectedBase + WM_NOTIFY, 20002, reinterpret_cast<LPARAM>(&click));
  };
  // In code units the ascending order is B, a, c, so the reversed list starts with "c".
  column(0);  // sorted by column 0 ascending at start: now descending
  EXPECT_EQ(first(), L"c");
  // A newly clicked column starts ascending, whatever the direction before. "1 KB" comes first
  // because the space sorts below '0'. The second click on the same column reverses it and brings
  // up "a" with "9 GB".
  column(1);
  EXPECT_EQ(first(), L"c");  // "1 KB" < "10 GB" < "9 GB"
  EXPECT_EQ(list_->GetRowData(1)->cells[0].text, L"B");
  column(1);
  EXPECT_EQ(first(), L"a");
}

TEST_F(ListWindow, HotRowIsReportedOncePerChange) {
  Add(L"a", L"1 B");
  const RECT row = Bounds(0);
  Posted();
  const auto move = [&](int x, int y) { ::SendMessageW(list_->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); };
  move(100, (row.top + row.bottom) / 2);
  move(120, (row.top + row.bottom) / 2);
  move(100, row.bottom + 60);
  move(110, row.bottom + 80);
  std::vector<WPARAM> hot;
  for (const MSG& msg : Posted()) {
    if (msg.message == WM_LISTVIEW_HOT_ROW) hot.push_back(msg.wParam);
  }
  // Four moves give two reports: entering row 0, then leaving it for the empty area. The row is
  // compared as WPARAM(-1) because wParam is unsigned.
  EXPECT_EQ(hot, (std::vector<WPARAM>{0, WPARAM(-1)}));
  EXPECT_EQ(list_->hot_row(), -1);
}

TEST_F(ListWindow, DividerDoubleClickRestoresTheWidestDrawnWidth) {
  Add(L"a", L"a size text");
  ::RedrawWindow(list_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // Widths are recorded while cells are drawn, so the list had to be repainted first, and the
  // value is read before the column is narrowed to 10 pixels.
  const int widest = list_->DrawnWidth(1);
  ASSERT_GT(widest, 0);
  ::SendMessageW(list_->hwnd(), LVM_SETCOLUMNWIDTH, 1, 10);
  // The header is a child of the list, so its notification reaches the list as a plain WM_NOTIFY,
  // not a reflected one.
  NMHEADERW divider = {};
  divider.hdr = {list_->header().hwnd(), 0, UINT(HDN_DIVIDERDBLCLICKW)};
  divider.iItem = 1;
  ::SendMessageW(list_->hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&divider));
  EXPECT_EQ(::SendMessageW(list_->hwnd(), LVM_GETCOLUMNWIDTH, 1, 0), widest);
}

TEST_F(ListWindow, RowsHeaderAndSquareInTheirColours) {
  Add(L"C:\\a.txt", L"1 B");
  Add(L"C:\\b.txt", L"2 B");
  ::UpdateWindow(list_->hwnd());
  ::RedrawWindow(list_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  kvtest::Canvas canvas(690, 290);
  ASSERT_TRUE(canvas.CopyFromScreen(list_->hwnd()));
  RECT header;
  ::GetWindowRect(list_->header().hwnd(), &header);
  EXPECT_EQ(header.bottom - header.top, 25);
  EXPECT_EQ(canvas.pixel(650, 3), 0x323232u);
  const RECT row = Bounds(0);
  EXPECT_EQ(row.bottom - row.top, 30);
  EXPECT_EQ(canvas.pixel(600, row.top + 3), 0x3C3C3Cu);
  // The separator is the last pixel line of the row's own 30, not an extra line between rows.
  EXPECT_EQ(canvas.pixel(600, row.bottom - 1), 0x010101u);
  const int top = row.top + (row.bottom - row.top - 13) / 2;
  EXPECT_EQ(canvas.pixel(row.left + 6, top), 0x808080u);  // the unchecked frame's edge
  EXPECT_EQ(canvas.pixel(row.left + 5, top), 0x3C3C3Cu);
}

TEST_F(ListWindow, SelectedRowReaches150PixelsPastItsItem) {
  Add(L"C:\\a.txt", L"1 B");
  LVITEMW select = {};
  // Just the bits in stateMask are changed, so it must name the selected bit as well as state.
  select.stateMask = select.state = LVIS_SELECTED;
  ::SendMessageW(list_->hwnd(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  ::RedrawWindow(list_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  kvtest::Canvas canvas(690, 290);
  ASSERT_TRUE(canvas.CopyFromScreen(list_->hwnd()));
  const RECT row = Bounds(0);
  ASSERT_LT(row.right + 155, 690);
  // The samples lie 5 pixels inside the item, 145 past it within the strip, and 155 past it where
  // the list's own background must show.
  EXPECT_EQ(canvas.pixel(row.right - 5, row.top + 3), 0x282828u);
  EXPECT_EQ(canvas.pixel(row.right + 145, row.top + 3), 0x282828u);
  EXPECT_EQ(canvas.pixel(row.right + 155, row.top + 3), 0x3C3C3Cu);
}

// What the list view repaints by itself, without a redraw of the whole list: a new row's fill
// and separator reach past its item, and a removed row leaves nothing behind there.
TEST_F(ListWindow, RowsReachPastTheirItemsWhateverTheListRepaints) {
  ::UpdateWindow(list_->hwnd());
  // The list has just been painted whole, so the next update covers what the list view itself
  // invalidates for the new rows.
  Add(L"C:\\a.txt", L"1 B");
  Add(L"C:\\b.txt", L"2 B");
  ::UpdateWindow(list_->hwnd());
  // Kept from before the deletion, because row 1 has no rectangle afterwards and its old place
  // must still be sampled.
  const RECT second = Bounds(1);
  ASSERT_LT(second.right + 100, 690);
  kvtest::Canvas added(690, 290);
  ASSERT_TRUE(added.CopyFromScreen(list_->hwnd()));
  EXPECT_EQ(added.pixel(second.right + 100, second.bottom - 1), 0x010101u) << "separator of a new row";
  // As after a check toggle, which repaints its row with the strip.
  ::RedrawWindow(list_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  ASSERT_TRUE(list_->DeleteRow(1));
  ::UpdateWindow(list_->hwnd());
  kvtest::Canvas removed(690, 290);
  ASSERT_TRUE(removed.CopyFromScreen(list_->hwnd()));
  EXPECT_EQ(removed.pixel(second.right + 100, second.bottom - 1), 0x3C3C3Cu) << "separator of a removed row";
  EXPECT_EQ(removed.pixel(second.right + 100, Bounds(0).bottom - 1), 0x010101u) << "separator of the row left";
}

}  // namespace
