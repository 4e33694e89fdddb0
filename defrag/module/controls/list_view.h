#pragma once
// CListViewCtrlEx: the task modules' owner-drawn report list on the system list view: dark rows of
// 30 pixels with a check square drawn from skin bitmaps, text and link cells, a hot-row report,
// sorting by a header click and the widest drawn width on a divider double click. It tells its
// owner about the hot row, link clicks and check changes with posted messages. CHeaderCtrlEx is
// its header: 25 pixels high, dark, white titles.
//
// The owner inserts the columns (InsertColumn), appends rows, writes cells into the
// row records and calls RedrawCell. The windows above the list must reflect its notifications and
// owner-draw messages back to it (message + 0x2000), as toolkit views and dialogs do.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolkit/window/window_base.h"

constexpr UINT WM_LISTVIEW_HOT_ROW = WM_USER + 768;        // wParam the row, -1 for none
constexpr UINT WM_LISTVIEW_LINK_CLICK = WM_USER + 769;     // wParam row, lParam column
constexpr UINT WM_LISTVIEW_CHECK_CHANGED = WM_USER + 770;  // wParam row, lParam new state

constexpr DWORD LISTROW_CHECKBOX = 2;
constexpr DWORD LISTROW_EXCLUSIVE = 4;
constexpr DWORD LISTROW_ICON_A = 0x20;
constexpr DWORD LISTROW_ICON_B = 0x40;

enum ListCellKind { CELL_TEXT = 0, CELL_LINK = 1, CELL_PROGRESS = 2 };

struct ListCell {
  int kind = CELL_TEXT;
  std::wstring text;
  COLORREF text_colour = 0xFFFFFF;
  unsigned progress_min = 0, progress_max = 100, progress_value = 0;
};

struct ListRow {
  DWORD flags = LISTROW_CHECKBOX;
  COLORREF background = 0x3C3C3C;
  COLORREF separator = 0x010101;
  std::vector<ListCell> cells;
};

// Sort order of two rows by the texts of one column (UTF-16 code units, case-sensitive; a missing
// cell is an empty text): -1, 0 or 1, reversed for direction -1.
int CompareRowsByColumn(const ListRow& a, const ListRow& b, int column, int direction);
// The ratio a progress cell shows: 0 when minimum equals maximum, else the value clamped between
// the two (whichever is smaller) over their distance.
double ProgressRatio(unsigned minimum, unsigned maximum, unsigned value);

class CHeaderCtrlEx : public kvw::MessageMap {
 public:
  CHeaderCtrlEx();
  ~CHeaderCtrlEx() override;
  // Subclasses the header window; the object must outlive it.
  bool Attach(HWND header);
  HWND hwnd() const { return hwnd_; }
  int height_override = -1;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override;

 private:
  static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  void Paint();
  HWND hwnd_ = nullptr;
  HFONT font_;
};

class CListViewCtrlEx : public kvw::WindowBase {
 public:
  // The shredder's build: the list view paints an empty list itself, scrolling repaints the whole
  // list, rows reach 150 pixels past the item on the right and text cells are centred.
  explicit CListViewCtrlEx(bool shredder_build = false);
  ~CListViewCtrlEx() override;

  HWND CreateListWindow(HWND parent, const RECT* rect, UINT id);
  // Inserts column index with its title, LVCFMT_ alignment and width.
  void InsertColumn(int index, const std::wstring& title, int format, int width);
  int AppendRow(const std::wstring& text);
  int AppendCell(int row, const std::wstring& text = L"Unknown");
  ListRow* GetRowData(int row) const;
  int GetCheckState(int row, int* exclusive = nullptr) const;
  void RedrawCell(int row, int column);
  int RowCount() const;
  bool DeleteRow(int row);
  void DeleteAllRows();
  CHeaderCtrlEx& header() { return header_; }
  int hot_row() const { return hot_row_; }
  // The widest drawn width of a column, 0 when it was never drawn.
  int DrawnWidth(int column) const;
  // The width a column needs to show the text in a plain cell whole: its width in the rows' font
  // and the cell's margins.
  int CellWidthFor(const std::wstring& text) const;
  static int sort_column();
  static int sort_direction();

  HWND notify_window = nullptr;
  std::wstring empty_text;

  // Every message is examined in WindowProc, in the list view's order.
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) override { return FALSE; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
  void OnFinalMessage(HWND) override;

 private:
  // The list view's own handling of the message.
  LRESULT CallListView(UINT msg, WPARAM wparam, LPARAM lparam);
  bool OnNotify(NMHDR* header, LRESULT& result);
  void OnClick(const NMITEMACTIVATE& click);
  void OnColumnClick(int column);
  void DrawRow(const DRAWITEMSTRUCT& draw);
  void DrawProgress(HDC dc, const RECT& rect, const ListCell& cell);
  void PaintEmptyList();
  // The shredder's rows reach past their items (see DrawRow), but the list view repaints only
  // the items' rectangles: the strip beside what it repaints is repainted with it.
  void WidenUpdateToOverhang();
  bool IsPointOnLink(int row, POINT point, int column) const;
  void SetRowCheck(int row, bool checked);
  void UncheckRowsWith(DWORD flag, int except);
  void Post(UINT msg, WPARAM wparam, LPARAM lparam) const;
  void FreeRecords();

  const bool shredder_build_;
  CHeaderCtrlEx header_;
  HFONT link_font_, row_font_;
  HBITMAP check_image_, exclusive_image_, exclusive_mask_ = nullptr, icon_a_, icon_b_;
  int hot_row_ = -1;
  std::map<int, int> widths_;
  int row_height_ = 30;
  // Set while the control changes a row's check itself: the list view's own toggling is refused.
  bool setting_check_ = false;
  // The records of this list's rows, freed when their row goes or with the control.
  std::set<ListRow*> owned_;
};
