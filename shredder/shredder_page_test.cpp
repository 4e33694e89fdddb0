// The shredder page in a host window under the test display, with the open-file dialog and the
// message boxes hooked: adding, removing, confirming and shredding, the messages and the layout.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cderr.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "defrag/module/controls/page_driver_test_support.h"
#include "module_contract/module_entry.h"
#include "drawing/lumarel.h"
#include "drawing/tests/contrast_test_support.h"
#include "module_contract/module_interface.h"
#include "shredder/shred_file.h"
#include "shredder/shredder_dialog.h"
#include "toolkit/gdiplus_api.h"
#include "toolkit/items/bk_window.h"
#include "toolkit/resources/string_table.h"

namespace {

// One message box the page asked for, as the hook saw it; the owner and the caption are not kept.
struct Box {
  std::wstring text;
  UINT flags;
};
// The hooks are plain function pointers, so their lambdas cannot capture the fixture and must
// share these variables. SetUp resets them except for selection, which keeps its last value until
// a test calls Select.
std::vector<Box> boxes;
std::vector<std::wstring> reports;
int answer = IDOK;
std::wstring selection;
DWORD selection_error = 0;

using pagetest::Pump;
using pagetest::PumpUntil;

// Gives each test a fresh page in a host window and a folder for its files. The dialogs are
// hooked, but files go through the default shredding operations, so the tests see real files
// disappear.
class ShredderPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareModuleWindow(); }
  void SetUp() override {
    boxes.clear();
    reports.clear();
    answer = IDOK;
    selection_error = 0;
    // The first hook stands for the open-file dialog and fails whenever an error is set; the
    // second records the box and gives the prepared answer at once.
    SetShredderHooks(
        [](HWND, std::wstring& buffer, DWORD& error) {
          buffer = selection;
          error = selection_error;
          return selection_error == 0;
        },
        [](HWND, const std::wstring& text, const std::wstring&, UINT flags) {
          boxes.push_back({text, flags});
          return answer;
        });
    // Only the reporting is replaced. SetShredFileOps is given a pointer, so the operations live
    // in the fixture until TearDown withdraws them.
    quiet_ = DefaultShredFileOps();
    quiet_.report = [](const std::wstring& text) { reports.push_back(text); };
    SetShredFileOps(&quiet_);
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs running at the same time out of each other's folder.
    folder_ = std::wstring(temp) + L"kvpage" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    ASSERT_NE(host_.Create(), nullptr);
    page_ = std::make_unique<CStrandexDlg>();
    ASSERT_NE(page_->CreateToolkitDialog(host_.hwnd(), nullptr), nullptr);
    page_->SetHostWindow(host_.hwnd());
    ::ShowWindow(page_->hwnd(), SW_SHOW);
    // The list is made while messages are handled, so the tests need this before they touch it.
    Pump(50);
  }
  void TearDown() override {
    // The page goes first, while its hooks, file operations and host window are still in place.
    page_.reset();
    SetShredFileOps(nullptr);
    SetShredderHooks(nullptr, nullptr);
    std::filesystem::remove_all(std::filesystem::path(folder_));
  }
  std::wstring Make(const std::wstring& name, const std::string& content) {
    const std::wstring path = folder_ + L"\\" + name;
    // Binary mode keeps the length exact for the size checks, and the temporary stream closes at
    // the end of the statement, so the file is complete on return.
    std::ofstream(std::filesystem::path(path), std::ios::binary) << content;
    return path;
  }
  // Builds the buffer as the open-file dialog fills it: a null after each part and one more at the
  // end. The nulls are added as one-character strings because appending the literal L"\0" would
  // add nothing.
  void Select(std::initializer_list<std::wstring> parts) {
    selection.clear();
    for (const std::wstring& part : parts) selection += part + std::wstring(1, L'\0');
    selection += std::wstring(1, L'\0');
  }
  // Turns the screen rectangle into the view's client coordinates, in which the layout's numbers
  // are given.
  RECT PlaceInView(HWND window) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    ::MapWindowPoints(nullptr, page_->GetViewWindow(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  // At its place, 20,100 to 20 from the right and 80 from the bottom, as the layout numbers it:
  // the tab control takes no pixel of its own.
  void ExpectListAtItsPlace() {
    const RECT list = PlaceInView(page_->list().hwnd());
    EXPECT_EQ(list.left, 20);
    EXPECT_EQ(list.top, 100);
    EXPECT_LE(list.right, 760);
    EXPECT_LE(list.bottom, 350);
    EXPECT_GT(list.bottom - list.top, 200);
  }
  // Ticks by clicking the check square, so the mouse handling is covered as well.
  void Tick(int row) { pagetest::ClickCheckSquare(page_->list(), page_->GetViewWindow(), kFileListId, row); }
  std::wstring Cell(int row) { return page_->list().GetRowData(row)->cells[0].text; }
  bool Exists(const std::wstring& name) {
    return ::GetFileAttributesW((folder_ + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  pagetest::Host host_;
  std::unique_ptr<CStrandexDlg> page_;
  std::wstring folder_;
  ShredFileOps quiet_;
};

TEST_F(ShredderPage, AddRemoveConfirmAndShred) {
  Make(L"one.txt", "secret one");
  Make(L"two.txt", "secret two");
  EXPECT_FALSE(page_->button(kRemoveButton)->IsEnabled());
  EXPECT_FALSE(page_->button(kShredButton)->IsEnabled());
  // The form for several files: the folder first, then bare names.
  Select({folder_, L"one.txt", L"two.txt"});
  page_->OnAddFiles();
  page_->OnAddFiles();  // the same files again: no second rows
  ASSERT_EQ(page_->list().RowCount(), 2);
  EXPECT_TRUE(page_->button(kShredButton)->IsEnabled());
  // "secret one" is 10 bytes long.
  EXPECT_EQ(page_->list().GetRowData(0)->cells[1].text, L"10 B");

  // There are rows but none is ticked, so both Remove and Shred must only show a message.
  page_->OnRemoveFiles();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Please choose the items from the list above and remove them.");
  page_->OnShredFiles();
  // rfind with position 0 tests whether the text begins with these words.
  EXPECT_EQ(boxes.back().text.rfind(L"You haven't checked any files.", 0), 0u);

  Tick(1);
  // Refusing the question must keep both rows; the same tick is then used again for the accepted
  // run.
  answer = IDCANCEL;
  page_->OnShredFiles();
  EXPECT_EQ(page_->list().RowCount(), 2);
  EXPECT_EQ(boxes.back().flags, UINT(MB_OKCANCEL | MB_ICONQUESTION));
  answer = IDOK;
  // Read before shredding, because the row is gone by the time of the comparison.
  const std::wstring shredded = Cell(1);
  page_->OnShredFiles();
  // The row is removed as soon as the thread has started, so this holds without handling any
  // message.
  ASSERT_EQ(page_->list().RowCount(), 1);
  EXPECT_EQ(page_->paths(), std::vector<std::wstring>{Cell(0)});
  EXPECT_NE(Cell(0), shredded);
  // The worker's closing message is handled only while this thread serves messages, so the wait
  // has to pump. Once the box has come, the files can be checked.
  EXPECT_TRUE(PumpUntil([] { return boxes.back().text == L"Shred Completed."; }));
  EXPECT_FALSE(Exists(L"two.txt"));
  EXPECT_FALSE(Exists(L"c"));
  EXPECT_TRUE(Exists(L"one.txt"));
  EXPECT_TRUE(reports.empty());
}

TEST_F(ShredderPage, DateColumnShowsTwoDigitHoursAndMinutesWhole) {
  const std::wstring path = Make(L"late.txt", "x");
  // The third field is the weekday: month 12, Thursday (4), day 25.
  SYSTEMTIME local = {2014, 12, 4, 25, 23, 58, 58, 0};
  FILETIME local_time, written;
  // The reverse of the conversion AddFileRow makes, so the expected text holds in any time zone.
  ASSERT_TRUE(::SystemTimeToFileTime(&local, &local_time) && ::LocalFileTimeToFileTime(&local_time, &written));
  HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::SetFileTime(file, nullptr, nullptr, &written);
  ::CloseHandle(file);
  Select({path});
  page_->OnAddFiles();
  ASSERT_EQ(page_->list().RowCount(), 1);
  const std::wstring date = page_->list().GetRowData(0)->cells[2].text;
  EXPECT_EQ(date, L"2014-12-25 23:58:58");
  const int width = int(::SendMessageW(page_->list().hwnd(), LVM_GETCOLUMNWIDTH, 2, 0));
  EXPECT_GE(width, page_->list().CellWidthFor(date));
  // 400 + 90 + 220, however the last two columns share the 220.
  int total = 0;
  for (int column = 0; column < 4; ++column) {
    total += int(::SendMessageW(page_->list().hwnd(), LVM_GETCOLUMNWIDTH, WPARAM(column), 0));
  }
  EXPECT_EQ(total, 710);  // the columns' sum stays inside the list
}

// The file is made read-only after it is listed, so it gets its row and the shredding then fails.
// It must stay on the disk, with one report and a closing box other than the success text. The
// attribute is cleared at the end so that the folder can be removed.
TEST_F(ShredderPage, AFileThatStaysIsNeverReportedShredded) {
  const std::wstring path = Make(L"ro.txt", "keep");
  Select({path});
  page_->OnAddFiles();
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  Tick(0);
  page_->OnShredFiles();
  // The question is already the last recorded box, so the wait is for one with other flags, which
  // is the worker's result.
  EXPECT_TRUE(PumpUntil([] { return boxes.back().flags != UINT(MB_OKCANCEL | MB_ICONQUESTION); }));
  EXPECT_NE(boxes.back().text, L"Shred Completed.");
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(Exists(L"ro.txt"));
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ShredderPage, ThePathListHoldsExactlyTheRowsShown) {
  // A file that had no row, lost its row or was shredded can be added again; one whose row stays
  // cannot be added twice.
  const std::wstring later = folder_ + L"\\later.txt";
  // The file does not exist yet, so this selection must add no row and leave nothing behind that
  // blocks the next try.
  Select({later});
  page_->OnAddFiles();
  EXPECT_EQ(page_->list().RowCount(), 0);
  Make(L"later.txt", "made later");
  // The selection is unchanged; only the file is new.
  page_->OnAddFiles();
  ASSERT_EQ(page_->list().RowCount(), 1);
  Tick(0);
  page_->OnRemoveFiles();
  // Its row was removed, so the path counts as new again.
  page_->OnAddFiles();
  ASSERT_EQ(page_->list().RowCount(), 1);

  const std::wstring gone = Make(L"gone.txt", "secret");
  Select({gone});
  page_->OnAddFiles();
  ASSERT_EQ(page_->list().RowCount(), 2);
  Tick(1);
  page_->OnShredFiles();
  // The wait must end before gone.txt is made again below, or the worker could take the new file
  // for the old one.
  ASSERT_TRUE(PumpUntil([] { return boxes.back().text == L"Shred Completed."; }));
  Select({later});
  page_->OnAddFiles();
  // This file's row was never taken away, so the count stays at one.
  EXPECT_EQ(page_->list().RowCount(), 1);
  Make(L"gone.txt", "made again");
  Select({gone});
  page_->OnAddFiles();
  ASSERT_EQ(page_->list().RowCount(), 2);
  EXPECT_EQ(page_->paths(), (std::vector<std::wstring>{Cell(0), Cell(1)}));
  // Only the last 8 characters, the length of "gone.txt", are compared, which leaves the spelling
  // of the folder open.
  EXPECT_EQ(Cell(1).substr(Cell(1).size() - 8), L"gone.txt");
}

TEST_F(ShredderPage, SelectionsThatAddNothing) {
  // The hook now returns false, so the page must show the message and not look at the buffer.
  selection_error = FNERR_BUFFERTOOSMALL;
  page_->OnAddFiles();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"You have selected too many files, please select again!");
  selection_error = 0;
  ::CreateDirectoryW((folder_ + L"\\sub").c_str(), nullptr);
  // A missing file, a pattern and a folder: AddFileRow must turn away each of them even when the
  // dialog reports success.
  for (const std::wstring& path : {folder_ + L"\\missing.txt", folder_ + L"\\*.txt", folder_ + L"\\sub"}) {
    Select({path});
    page_->OnAddFiles();
  }
  EXPECT_EQ(page_->list().RowCount(), 0);
  EXPECT_FALSE(page_->button(kShredButton)->IsEnabled());
}

TEST_F(ShredderPage, ReturnHomeAndTabChangesGoThroughTheHost) {
  // The notification is built by hand, with the fields OnNotify looks at, in place of a real click
  // on the item.
  BkNotifyItemClick click = {};
  click.hdr = {page_->GetViewWindow(), TOOLKIT_NOTIFY_ID, TKN_ITEMCLICK};
  click.item_id = kReturnHomeItem;
  EXPECT_EQ(::SendMessageW(page_->hwnd(), WM_NOTIFY, TOOLKIT_NOTIFY_ID, reinterpret_cast<LPARAM>(&click)), 1);
  // The page itself switches nothing; it passes exactly one request to the host.
  EXPECT_EQ(host_.requests, std::vector<WPARAM>{SHELL_SHOW_HOME});
  // Choosing the page already shown succeeds, while moving to another fails because OnNotify
  // answers 1 to the change.
  EXPECT_TRUE(SelectTabPage(page_->view(), 0));
  EXPECT_FALSE(SelectTabPage(page_->view(), 1));
}

TEST_F(ShredderPage, PageListAndButtonsWhereTheLayoutPutsThem) {
  wchar_t name[64];
  ::GetClassNameW(page_->hwnd(), name, 64);
  EXPECT_STREQ(name, L"CStrandexDlg");
  RECT client;
  ::GetClientRect(page_->hwnd(), &client);
  EXPECT_EQ(client.right, 780);
  EXPECT_EQ(client.bottom, 430);
  // Buttons 120 wide at these places leave gaps of 10: 375 + 120 + 10 = 505, and 505 + 120 + 10 =
  // 635.
  const int xs[] = {375, 505, 635};
  for (int i = 0; i < 3; ++i) {
    const RECT rect = PlaceInView(page_->button(kAddButton + i)->hwnd());
    EXPECT_EQ(rect.left, xs[i]);
    EXPECT_EQ(rect.top, 376);
    EXPECT_EQ(rect.right - rect.left, 120);
    EXPECT_EQ(rect.bottom - rect.top, 34);
  }
  ExpectListAtItsPlace();
}

// Made inside a hidden window, as the main window makes it at start, the page makes its list
// once the thread has nothing but timers left to handle, and shows it where the layout puts it.
TEST_F(ShredderPage, APageMadeHiddenMakesItsListAfterThePaints) {
  // The fixture's page was made in a visible host and already has its list, so it is replaced by
  // one made while the host is hidden.
  page_.reset();
  ::ShowWindow(host_.hwnd(), SW_HIDE);
  page_ = std::make_unique<CStrandexDlg>();
  ASSERT_NE(page_->CreateToolkitDialog(host_.hwnd(), nullptr), nullptr);
  // Creating the page must not make the list yet; the wait below shows that it comes without the
  // page being shown.
  EXPECT_EQ(page_->list().hwnd(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return page_->list().hwnd() != nullptr; }));
  ::ShowWindow(host_.hwnd(), SW_SHOWNA);
  ::ShowWindow(page_->hwnd(), SW_SHOW);
  Pump(50);
  EXPECT_TRUE(::IsWindowVisible(page_->list().hwnd()));
  ExpectListAtItsPlace();
  // The fourth column has no title but still counts in the header.
  const HWND header = reinterpret_cast<HWND>(::SendMessageW(page_->list().hwnd(), LVM_GETHEADER, 0, 0));
  EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
}

// Titles and captions as a user sees them, against what lies behind them: 4.5:1 at least, 3:1
// for the captions of disabled buttons.
TEST_F(ShredderPage, CaptionsStandOutFromWhatLiesBehindThem) {
  struct Case {
    const char* what;
    RECT area;
    double least;
  };
  // The area is widened by 2 pixels on each side to take in some of what lies behind the text.
  const auto item = [&](int id) {
    RECT r = page_->view().FindItemById(id)->rect();
    ::InflateRect(&r, 2, 2);
    return r;
  };
  // The caption, inside the button's edge and rounded corners.
  const auto caption = [&](int id) {
    RECT r;
    ::GetWindowRect(page_->button(id)->hwnd(), &r);
    ::MapWindowPoints(nullptr, page_->GetViewWindow(), reinterpret_cast<POINT*>(&r), 2);
    ::InflateRect(&r, -5, -5);
    return r;
  };
  // Messages are handled first so that the copy from the screen shows the finished page; 780 by
  // 430 is the page's client size.
  const auto check = [&](const std::vector<Case>& cases) {
    Pump(50);
    kvtest::Canvas shot(780, 430);
    ASSERT_TRUE(shot.CopyFromScreen(page_->GetViewWindow()));
    for (const Case& c : cases) EXPECT_GE(kvtest::TextContrast(shot, c.area), c.least) << c.what;
  };
  // The list is empty here, so Remove and Shred Now are disabled and held to the lower ratio.
  check({{"title", item(20001), 4.5},
         {"subtitle", item(20003), 4.5},
         {"Add", caption(kAddButton), 4.5},
         {"Remove, disabled", caption(kRemoveButton), 3.0},
         {"Shred Now, disabled", caption(kShredButton), 3.0}});
  // One row enables both buttons, and from then on the full ratio applies to them.
  Select({Make(L"one.txt", "x")});
  page_->OnAddFiles();
  ASSERT_TRUE(page_->button(kShredButton)->IsEnabled());
  check({{"Remove", caption(kRemoveButton), 4.5}, {"Shred Now", caption(kShredButton), 4.5}});
}

}  // namespace

// Each language's texts stay inside their items: the title and subtitle, which take their
// text's width, inside the page's frame; the captions inside their buttons; the column titles
// inside their columns. KORVALEN_PAGE_PICTURES names a folder for a picture of each page.
TEST_F(ShredderPage, EveryLanguageKeepsItsTextsInsideTheirItems) {
  // Stays empty when the variable is not set, and then no pictures are saved.
  wchar_t pictures[MAX_PATH] = {};
  ::GetEnvironmentVariableW(L"KORVALEN_PAGE_PICTURES", pictures, MAX_PATH);
  // Nothing is drawn on this one-pixel bitmap; it only supplies a Graphics to measure the captions
  // with.
  Gdiplus::Bitmap canvas(1, 1, PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  HWND header = reinterpret_cast<HWND>(::SendMessageW(page_->list().hwnd(), LVM_GETHEADER, 0, 0));
  // The header's own font is selected into this context, or the widths would be measured in the
  // default font.
  HDC dc = ::GetDC(header);
  ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(header, WM_GETFONT, 0, 0)));
  const auto text = [](int id) {
    const std::wstring* found = LookupString(id);
    return found != nullptr ? *found : std::wstring();
  };
  for (int language = 801; language <= 814; ++language) {
    page_->ApplyLanguage(language);
    Pump(50);
    // The text must match as well as fit: an item still showing the previous language could pass
    // the width check alone.
    for (const auto& [item_id, string_id] : {std::pair{20001, 60001}, std::pair{20003, 60002}}) {
      const CBkWindow* item = page_->view().FindItemById(item_id);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->inner_text(), text(string_id)) << language;
      EXPECT_LE(item->rect().right, 760) << language << " item " << item_id;
    }
    for (int id = kAddButton; id <= kShredButton; ++id) {
      const std::wstring caption = text(60006 + id - kAddButton);
      const SIZE box = GetStringBox(&graphics, nullptr, caption.c_str(), 9, 5, 1);
      // The button is 120 pixels wide, and 8 of them are kept free of text.
      EXPECT_LE(box.cx, 120 - 8) << language << " button " << id;
    }
    for (int column = 0; column < 3; ++column) {
      const std::wstring title = text(60003 + column);
      SIZE extent = {};
      ::GetTextExtentPoint32W(dc, title.c_str(), int(title.size()), &extent);
      const int width = int(::SendMessageW(page_->list().hwnd(), LVM_GETCOLUMNWIDTH, WPARAM(column), 0));
      // 12 pixels are allowed for the space around the title; a title 79 wide would need 91 and
      // fail in the 90-pixel size column.
      EXPECT_LE(extent.cx + 12, width) << language << " column " << column;
    }
    if (pictures[0] != L'\0') {
      ::RedrawWindow(host_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      Pump(100);
      RECT client;
      ::GetClientRect(host_.hwnd(), &client);
      kvtest::Canvas shot(client.right, client.bottom);
      shot.CopyFromScreen(host_.hwnd());
      shot.SaveBmp(std::wstring(pictures) + L"\\page-" + std::to_wstring(language) + L".bmp");
    }
  }
  ::ReleaseDC(header, dc);
  // The loaded texts are shared by the whole program and outlast this page, so 803 is loaded again
  // for tests that compare message texts.
  page_->ApplyLanguage(803);
}
