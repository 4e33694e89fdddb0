/*
 * Exercises the edit and combo items in two ways: built from a snippet of layout XML and painted
 * into an off-screen canvas, or living in an open dialog with real windows, mouse input and screen
 * pixels. Snippet items can also be given the dialog's view, which lets placement create their
 * child field. State that placement depends on, such as the disabled flag or the combo's style
 * bits, is therefore set first. Where a test has both dialog and snippet item, the dialog is
 * declared first, so the item is destroyed while its view still exists.
 */
#include "toolkit/items/edit_items.h"

#include <gtest/gtest.h>

#include <memory>

#include "drawing/tests/canvas_test_support.h"
#include "toolkit/demo/demo_driver_test_support.h"
#include "toolkit/items/items_test_support.h"

using kvtest::Canvas;

namespace {

// Ids by which the tests fetch the two items from the open dialog's layout; they have to match the
// ids used there.
constexpr int kDemoEdit = 70;
constexpr int kDemoCombo = 71;

// A COLORREF as the canvas reports pixels (0xRRGGBB).
uint32_t Rgb(COLORREF colour) {
  // A COLORREF keeps red in its lowest byte, so the bytes swap ends: 0xD1A04E has red 4E, green A0
  // and blue D1, and comes out as 0x4EA0D1.
  return (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) |
         GetBValue(colour);
}

// Pending painting and queued messages are worked off before the copy; otherwise the pixels could
// show the state before the last mouse move.
std::unique_ptr<Canvas> Screen(HWND view) {
  ::UpdateWindow(view);
  guitest::PumpPending();
  RECT client;
  ::GetClientRect(view, &client);
  auto shot = std::make_unique<Canvas>(client.right, client.bottom);
  EXPECT_TRUE(shot->CopyFromScreen(view));
  return shot;
}

// GetWindowRect answers in screen coordinates, while item rectangles are in view coordinates. The
// count of 2 makes MapWindowPoints treat the RECT as two points, its top left and bottom right
// corners.
RECT ChildRectInView(HWND child) {
  RECT rect;
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

TEST(EditItem, FrameIsOnePixelAndTwoWhileHovered) {
  guitest::OpenDialog open;
  CBkWindow* edit = open.item(kDemoEdit);
  ASSERT_NE(edit, nullptr);
  const RECT r = edit->rect();
  const int middle = (r.top + r.bottom) / 2;
  auto shot = Screen(open.view());
  EXPECT_EQ(shot->pixel(r.left, middle), Rgb(0xD1A04E));
  EXPECT_EQ(shot->pixel(r.left + 1, middle), 0xFFFFFFu) << "1 pixel, then the background";
  // The right edge is exclusive, so right - 1 is the last column of the item and right - 2,
  // checked below, the second pixel of the hover frame.
  EXPECT_EQ(shot->pixel(r.right - 1, middle), Rgb(0xD1A04E));
  // The frame band outside the child is the item's own: the mouse there hovers it.
  guitest::MoveTo(open.view(), POINT{r.left + 1, middle});
  shot = Screen(open.view());
  EXPECT_EQ(shot->pixel(r.left, middle), Rgb(0xFFE485));
  EXPECT_EQ(shot->pixel(r.left + 1, middle), Rgb(0xFFE485));
  EXPECT_EQ(shot->pixel(r.right - 2, middle), Rgb(0xFFE485));
}

TEST(EditItem, LaidOutEnabledGetsItsChildAtOnceDisabledOnlyWhenEnabledAndPressed) {
  guitest::OpenDialog open;
  auto* demo = dynamic_cast<CBkEdit*>(open.item(kDemoEdit));
  ASSERT_NE(demo->edit_window(), nullptr);
  // The field starts two pixels inside the item, which leaves room for the wider hover frame
  // without the child covering it.
  EXPECT_EQ(ChildRectInView(demo->edit_window()).left, demo->rect().left + 2);

  auto item = LoadTestItem("<edit id=\"77\" pos=\"0,0,80,24\"/>", 0, open.view());
  auto* edit = static_cast<CBkEdit*>(item.get());
  // Disabled before it is placed, because placing an enabled item in a view already creates the
  // field.
  edit->SetItemState(ITEM_STATE_DISABLED, 0);
  PlaceTestItem(edit, 100, 300, 200, 100);
  SendItemMessage(edit, WM_LBUTTONDOWN, 0, MAKELPARAM(110, 310));
  EXPECT_EQ(edit->edit_window(), nullptr);
  // Enabling is followed by a second press, and the field is looked for only after that press.
  edit->SetItemState(0, ITEM_STATE_DISABLED);
  SendItemMessage(edit, WM_LBUTTONDOWN, 0, MAKELPARAM(110, 310));
  ASSERT_NE(edit->edit_window(), nullptr);
  wchar_t name[32] = {};
  ::GetClassNameW(edit->edit_window(), name, 32);
  EXPECT_STREQ(name, L"BkEdit");
  EXPECT_EQ(::GetDlgCtrlID(edit->edit_window()), 77);
}

TEST(EditItem, MovingSendsTheChildRectangleShrunkByTwo) {
  guitest::OpenDialog open;
  auto item = LoadTestItem("<edit id=\"77\" pos=\"0,0,80,24\"/>", 0, open.view());
  PlaceTestItem(item.get(), 100, 300, 200, 100);
  // The first placement may have left notifications of its own; only those of the move are to be
  // counted.
  open.dialog().notifications.clear();
  PlaceTestItem(item.get(), 120, 310, 200, 100);
  // The size comes from pos, 80 by 24, so the item now covers 120,310 to 200,334. Two pixels off
  // each side give 122,312 to 198,332.
  const RECT expected = {122, 312, 198, 332};
  ASSERT_EQ(open.dialog().notifications.size(), 1u);
  const auto& moved = open.dialog().notifications[0];
  EXPECT_EQ(moved.code, TKN_REALWND_MOVED);
  EXPECT_EQ(moved.item_id, 77);
  EXPECT_TRUE(::EqualRect(&moved.rect, &expected));
  const RECT child = ChildRectInView(static_cast<CBkEdit*>(item.get())->edit_window());
  EXPECT_TRUE(::EqualRect(&child, &expected));
}

TEST(EditItem, TypingKeepsOneHundredCharactersAndTheItemFollowsTheField) {
  guitest::OpenDialog open;
  auto* edit = dynamic_cast<CBkEdit*>(open.item(kDemoEdit));
  HWND field = edit->edit_window();
  ::SetWindowTextW(field, L"");
  // One character more than the field takes: the 101st must be dropped, leaving 100.
  for (int i = 0; i < 101; ++i) ::SendMessageW(field, WM_CHAR, L'a' + i % 26, 1);
  EXPECT_EQ(::GetWindowTextLengthW(field), 100);
  // EN_CHANGE comes back reflected through the dialog.
  EXPECT_EQ(edit->inner_text().size(), 100u);
}

TEST(EditItem, PressSelectsAllOfTheText) {
  guitest::OpenDialog open;
  auto* edit = dynamic_cast<CBkEdit*>(open.item(kDemoEdit));
  ::SetWindowTextW(edit->edit_window(), L"hello");
  ::SendMessageW(edit->edit_window(), EM_SETSEL, 2, 2);
  // One pixel in from the corner is still the frame band, as the child begins at two, so the press
  // reaches the item and not the field. The caret was put at 2 with nothing selected, so a full
  // selection can only come from the press.
  const RECT r = edit->rect();
  guitest::Press(open.view(), POINT{r.left + 1, r.top + 1});
  guitest::Release(open.view(), POINT{r.left + 1, r.top + 1});
  // Neither 9 is an expected result, so the checks fail if EM_GETSEL writes nothing.
  DWORD start = 9, end = 9;
  ::SendMessageW(edit->edit_window(), EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
}

TEST(EditItem, PasswordShowsOneStarPerCharacterBeforeAndAfterItsChild) {
  Canvas hidden(80, 24), stars(80, 24);
  // Without a view no child can exist, so here the item paints its text itself; three characters
  // must look just like three literal stars.
  auto password = LoadTestItem("<edit password=\"1\" pos=\"0,0,80,24\">abc</edit>");
  auto plain = LoadTestItem("<edit pos=\"0,0,80,24\">***</edit>");
  PlaceTestItem(password.get(), 0, 0, 80, 24);
  PlaceTestItem(plain.get(), 0, 0, 80, 24);
  password->PaintInRegion(hidden.dc(), nullptr);
  plain->PaintInRegion(stars.dc(), nullptr);
  EXPECT_TRUE(hidden.same_pixels(stars));
  // Two blank canvases would also be equal, so some ink is required.
  EXPECT_GT(hidden.inked_pixels(), 0);

  guitest::OpenDialog open;
  auto item = LoadTestItem("<edit id=\"78\" password=\"1\" pos=\"0,0,80,24\">abc</edit>", 0,
                           open.view());
  PlaceTestItem(item.get(), 100, 300, 200, 100);
  HWND field = static_cast<CBkEdit*>(item.get())->edit_window();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(::SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0), L'*');
  EXPECT_NE(::GetWindowLongW(field, GWL_STYLE) & ES_PASSWORD, 0);
}

TEST(EditItem, DeletedItemTakesItsChildWithIt) {
  // Layouts replace children while the view lives on; the field must not outlive its item.
  guitest::OpenDialog open;
  auto item = LoadTestItem("<edit id=\"79\" pos=\"0,0,80,24\"/>", 0, open.view());
  PlaceTestItem(item.get(), 100, 300, 200, 100);
  // The handle is fetched while the item lives, since it can't be asked for it after the reset.
  HWND field = static_cast<CBkEdit*>(item.get())->edit_window();
  ASSERT_TRUE(::IsWindow(field));
  item.reset();
  EXPECT_FALSE(::IsWindow(field));
  ::SendMessageW(open.view(), WM_MOUSEMOVE, 0, MAKELPARAM(110, 310));
}

TEST(ComboItem, TwentyFourPixelsHighDrawsAThirtyPixelArrowPart) {
  Canvas canvas(120, 24);
  auto item = LoadTestItem("<combo pos=\"0,0,120,24\"/>");
  auto* combo = static_cast<CbkCombo*>(item.get());
  PlaceTestItem(combo, 0, 0, 120, 24);
  EXPECT_EQ(combo->ArrowWidth(), 30);
  combo->PaintInRegion(canvas.dc(), nullptr);
  // With a height of 24, a is 8 and the arrow part 4 * 8 - 2 = 30 wide. The arrow's top row is 0 +
  // 1 + 8 = 9, reaching from right - 22 to right - 8, 15 pixels centred on right - 15; its point
  // lies seven rows lower, at 16.
  const int right = 120, row = 9;  // top + 1 + a
  const uint32_t arrow = Rgb(0xD1A04E);
  EXPECT_EQ(canvas.pixel(right - 22, row), arrow);
  EXPECT_EQ(canvas.pixel(right - 8, row), arrow);
  EXPECT_NE(canvas.pixel(right - 24, row), arrow);
  EXPECT_NE(canvas.pixel(right - 5, row), arrow);
  EXPECT_EQ(canvas.pixel(right - 15, 16), arrow) << "the lower point";
  EXPECT_EQ(canvas.pixel(right - 30, 12), arrow) << "the separator line";
  EXPECT_EQ(canvas.pixel(right - 40, 12), 0xFFFFFFu);
}

TEST(ComboItem, WheelStopsAtBothEnds) {
  auto item = LoadTestItem("<combo pos=\"0,0,120,24\">First</combo>");
  auto* combo = static_cast<CbkCombo*>(item.get());
  // The wheel distance is the signed high word of wParam; the WORD cast keeps the negative value
  // to 16 bits.
  const WPARAM up = MAKEWPARAM(0, WHEEL_DELTA), down = MAKEWPARAM(0, WORD(-WHEEL_DELTA));
  SendItemMessage(combo, WM_MOUSEWHEEL, down, 0);
  EXPECT_EQ(combo->current_index(), 0u) << "no records: nothing to step to";
  for (const wchar_t* choice : {L"First", L"Second", L"Third"}) combo->AddRecord(choice, L"");
  SendItemMessage(combo, WM_MOUSEWHEEL, up, 0);
  EXPECT_EQ(combo->current_index(), 0u);
  EXPECT_EQ(combo->inner_text(), L"First");
  // From index 0 the three turns give 1, 2 and again 2, as the last one finds no further record.
  for (int i = 0; i < 3; ++i) SendItemMessage(combo, WM_MOUSEWHEEL, down, 0);
  EXPECT_EQ(combo->current_index(), 2u);
  EXPECT_EQ(combo->inner_text(), L"Third");
  EXPECT_EQ(combo->list().hot_row(), 2);
  SendItemMessage(combo, WM_MOUSEWHEEL, up, 0);
  EXPECT_EQ(combo->inner_text(), L"Second");
}

TEST(ComboItem, ListIndexOutsideTheRecordsIsRefused) {
  auto item = LoadTestItem("<combo pos=\"0,0,120,24\">First</combo>");
  auto* combo = static_cast<CbkCombo*>(item.get());
  combo->AddRecord(L"First", L"1");
  combo->AddRecord(L"Second", L"2");
  // The list may hold rows that are no records.
  const struct {
    WPARAM index;
    LRESULT answer;
    size_t current;
    // The cases run in order on one combo, so a refused index must leave the previous choice: 2
    // and -1 both keep 1. As a WPARAM, -1 is the largest unsigned value and so lies past the end
    // too.
    const wchar_t* text;
  } cases[] = {{1, 1, 1, L"Second"}, {2, 0, 1, L"Second"}, {WPARAM(-1), 0, 1, L"Second"},
               {0, 1, 0, L"First"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SendItemMessage(combo, kListRowChosen, c.index,
                              reinterpret_cast<LPARAM>(L"row text")) != 0,
              c.answer != 0)
        << c.index;
    EXPECT_EQ(combo->current_index(), c.current) << c.index;
  }
  SendItemMessage(combo, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_EQ(combo->current_index(), 0u);
}

TEST(ComboItem, PressOnTheArrowDropsTheListBelowAndAClickChooses) {
  guitest::OpenDialog open;
  auto* combo = dynamic_cast<CbkCombo*>(open.item(kDemoCombo));
  ASSERT_NE(combo, nullptr);
  HWND list = combo->list().hwnd();
  ASSERT_NE(list, nullptr);
  const RECT r = combo->rect();
  const POINT text = {r.left + 5, (r.top + r.bottom) / 2};
  guitest::Press(open.view(), text);
  guitest::Release(open.view(), text);
  EXPECT_FALSE(::IsWindowVisible(list)) << "a press on the text part does nothing more";
  const POINT arrow = {r.right - 10, (r.top + r.bottom) / 2};
  guitest::Press(open.view(), arrow);
  ASSERT_TRUE(::IsWindowVisible(list));
  RECT shown;
  ::GetWindowRect(list, &shown);
  POINT corner = {r.left, r.bottom};
  ::ClientToScreen(open.view(), &corner);
  EXPECT_EQ(shown.left, corner.x);
  EXPECT_EQ(shown.top, corner.y);
  EXPECT_EQ(shown.right - shown.left, r.right - r.left);
  // The click sent next has y = 24 + 5 = 29, which falls in the second row, index 1.
  EXPECT_EQ(shown.bottom - shown.top, 3 * 24) << "three rows of the height in pos";
  ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 24 + 5));
  EXPECT_FALSE(::IsWindowVisible(list));
  EXPECT_EQ(combo->current_index(), 1u);
  EXPECT_EQ(combo->inner_text(), L"Second");
  // Ends the press that opened the list, so the button isn't left down.
  guitest::Release(open.view(), arrow);
}

TEST(ComboItem, TextFieldLeavesTheArrowPartAndFollowsTheWheel) {
  guitest::OpenDialog open;
  auto item = LoadTestItem("<combo id=\"80\" pos=\"0,0,120,24\">First</combo>", 0, open.view());
  auto* combo = static_cast<CbkCombo*>(item.get());
  // Must come before placing, as the field is only allowed with kComboHasField. The call replaces
  // all the bits, so the default separator is gone here.
  combo->SetStyleBits(kComboHasField | kComboFieldReadOnly);
  for (const wchar_t* choice : {L"First", L"Second"}) combo->AddRecord(choice, L"");
  PlaceTestItem(combo, 100, 300, 200, 100);
  HWND field = combo->edit_window();
  ASSERT_NE(field, nullptr);
  wchar_t name[32] = {};
  ::GetClassNameW(field, name, 32);
  EXPECT_STREQ(name, L"BkCombo");
  // The item covers 100,300 to 220,324. The field is inset by two at left, top and bottom, and
  // ends where the 30 pixel arrow part begins: 220 - 30 = 190.
  const RECT expected = {102, 302, 190, 322};
  const RECT place = ChildRectInView(field);
  EXPECT_TRUE(::EqualRect(&place, &expected));
  // ES_READONLY stops typing but not text set by the program, so the wheel turn sent to the field
  // below can still change what it shows.
  EXPECT_NE(::GetWindowLongW(field, GWL_STYLE) & ES_READONLY, 0);
  ::SendMessageW(field, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
  EXPECT_EQ(combo->current_index(), 1u);
  wchar_t text[32] = {};
  ::GetWindowTextW(field, text, 32);
  EXPECT_STREQ(text, L"Second");
}

TEST(ComboItem, HoverShowsTheTooltipAndLeavingHidesItAfterTheDelay) {
  guitest::OpenDialog open;
  auto* combo = dynamic_cast<CbkCombo*>(open.item(kDemoCombo));
  guitest::MoveTo(open.view(), guitest::CentreOf(combo));
  EXPECT_TRUE(combo->tooltip().shown());
  EXPECT_EQ(combo->tooltip().text(), L"Pick one of three");
  RECT tip;
  ::GetWindowRect(combo->tooltip().hwnd(), &tip);
  // The tooltip is a window of its own placed in screen coordinates, 4 pixels right of the combo's
  // left edge and 29 above its top, so the point is converted before comparing.
  POINT expected = {combo->rect().left + 4, combo->rect().top - 29};
  ::ClientToScreen(open.view(), &expected);
  EXPECT_EQ(tip.left, expected.x);
  EXPECT_EQ(tip.top, expected.y);
  // A point off the combo; the tooltip has to be hidden by the time MoveTo returns.
  guitest::MoveTo(open.view(), POINT{600, 60});
  EXPECT_FALSE(combo->tooltip().shown());
}

}  // namespace
