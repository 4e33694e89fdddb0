/*
 * Runs skinned message boxes for real and checks what they show and which id they answer. The
 * fixture loads strings, skins and styles once. Its Run sets a thread timer and then calls the
 * blocking show function, so Inspect fires inside the box's own message loop. Inspect writes into
 * the static record, sends keys that must not close the box and clicks the item that ends it,
 * after which the test compares record and answer. The remaining tests cover placeholder and
 * escaping helpers and the pictures taken from Resource.dll.
 */
#include "defrag/module/controls/message_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drawing/tests/contrast_test_support.h"
#include "module_contract/oem_resources.h"
#include "shell/shell_test_support.h"
#include "toolkit/resources/language_files.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/skins/skin_pool.h"
#include "toolkit/style/bk_style.h"

namespace {

// What a running box showed, and the item it was then clicked on.
struct Seen {
  SIZE size = {};
  std::vector<int> ids;
  std::vector<std::wstring> captions;
  int row_centre = 0, footer_centre = 0;
  int icon_src = 0;
  bool open_after_keys = false;
  bool check_visible = false;
  double text_contrast = 0;  // of the message text against the box's body
};

// A timer callback gets no pointer of the caller's, so the box under test reaches Inspect through
// this global. It is set only while show() runs.
CMessageBox* running = nullptr;
std::function<void(CMessageBox&)> while_open;

class SkinnedMessageBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadLanguageFile(kDefaultLanguageId);
    LoadSkinDefinitions(100);
    LoadStyleDefinitions(101);
  }
  // Runs the box; while it is open, records what it shows, presses Enter and Esc, then clicks
  // the item of that id.
  INT_PTR Run(CMessageBox& box, int click, const std::function<INT_PTR()>& show) {
    // Start from an empty record, so that a second Run in the same test cannot pass on values left
    // by the first.
    seen = {};
    running = &box;
    click_ = click;
    ::SetTimer(nullptr, 0, 100, &SkinnedMessageBox::Inspect);
    // This blocks in the box's message loop, which also dispatches the timer set above. Inspect
    // must therefore end the box, or the call would not return.
    const INT_PTR result = show();
    running = nullptr;
    return result;
  }
  // The timer repeats until it is killed, so that comes first: the messages sent below could
  // otherwise let a second inspection start.
  static void CALLBACK Inspect(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    CMessageBox& box = *running;
    RECT window;
    ::GetWindowRect(box.hwnd(), &window);
    seen.size = {window.right - window.left, window.bottom - window.top};
    // Start values beyond any real coordinate, so the first button found replaces both. With no
    // button at all they cancel out and the row centre becomes 0.
    int left = 1 << 30, right = -(1 << 30);
    for (const CMessageBox::Button& button : box.buttons()) {
      // Only buttons that made it into the footer count.
      const CBkWindow* item = box.view().FindItemById(button.id);
      if (item == nullptr || !item->MatchesTag("button")) continue;
      seen.ids.push_back(button.id);
      seen.captions.push_back(button.caption);
      const RECT r = item->rect();
      left = std::min(left, int(r.left));
      right = std::max(right, int(r.right));
    }
    seen.row_centre = (left + right) / 2;
    RECT client;
    ::GetClientRect(box.hwnd(), &client);
    // A client rectangle starts at 0, so half its right edge is the centre to which the button row
    // is compared.
    seen.footer_centre = client.right / 2;
    seen.check_visible = box.view().FindItemById(60007)->IsItemVisible(true);
    const auto shot = shelltest::Shot(box.GetViewWindow());
    seen.text_contrast = kvtest::TextContrast(*shot, box.view().FindItemById(60006)->rect());
    ::SendMessageW(box.hwnd(), WM_KEYDOWN, VK_RETURN, 0);
    ::SendMessageW(box.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    ::SendMessageW(box.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // SendMessage returns only after the box has handled each message, so this already shows the
    // effect of Enter, Esc and SC_CLOSE.
    seen.open_after_keys = ::IsWindowVisible(box.hwnd()) != FALSE;
    // A click on the check box leaves the box open: the close button ends it then.
    std::vector<int> clicks = {click_};
    if (click_ == 60007) clicks.push_back(kMessageBoxCloseItem);
    for (int item : clicks) {
      // A button that is missing fails the test through the close button's answer.
      const CBkWindow* target = box.view().FindItemById(item);
      if (target == nullptr) target = box.view().FindItemById(kMessageBoxCloseItem);
      const RECT r = target->rect();
      shelltest::ClickAt(box.GetViewWindow(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
  }

  static Seen seen;
  static int click_;
};
Seen SkinnedMessageBox::seen;
int SkinnedMessageBox::click_ = 0;

TEST_F(SkinnedMessageBox, ButtonsByType) {
  const struct {
    UINT flags;
    std::vector<int> ids;
    std::vector<std::wstring> captions;
  } cases[] = {
      {MB_OK, {1}, {L"OK"}},
      {MB_OKCANCEL, {1, 2}, {L"OK", L"Cancel"}},
      {MB_ABORTRETRYIGNORE, {3, 4, 5}, {L"Abort", L"Retry", L"Ignore"}},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {6, 7, 2}, {L"Yes", L"No", L"Cancel"}},
      {MB_YESNO, {6, 7}, {L"Yes", L"No"}},
      {MB_RETRYCANCEL, {4, 2}, {L"Retry", L"Cancel"}},
      {MB_CANCELTRYCONTINUE, {2, 4, 11}, {L"Cancel", L"Retry", L"Continue"}},
  };
  for (const auto& c : cases) {
    CScanMsgBox box;
    // Clicking the last button of each type gives a different expected answer per row:
    // MB_YESNOCANCEL, for example, must answer 2 (Cancel), MB_YESNO 7 (No).
    const int last = c.ids.back();
    const INT_PTR result = Run(box, last, [&] {
      return box.ShowMessageBox(L"Short text.", nullptr, c.flags, nullptr, nullptr);
    });
    EXPECT_EQ(result, last) << c.flags;
    EXPECT_EQ(seen.ids, c.ids) << c.flags;
    EXPECT_EQ(seen.captions, c.captions) << c.flags;
    // Both centres are integer halves, so an odd width can shift either by a pixel; hence the
    // tolerance of 1.
    EXPECT_LE(std::abs(seen.row_centre - seen.footer_centre), 1) << c.flags;
    EXPECT_TRUE(seen.open_after_keys) << c.flags;
  }
}

TEST_F(SkinnedMessageBox, ShortTextGivesTheSmallestBoxAndTheCloseButtonAnswers60001) {
  CScanMsgBox box;
  EXPECT_EQ(Run(box, kMessageBoxCloseItem,
                [&] { return box.ShowMessageBox(L"Done.", nullptr, MB_OK, nullptr, nullptr); }),
            kMessageBoxCloseItem);
  EXPECT_EQ(seen.size.cx, 320);
  EXPECT_EQ(seen.size.cy, 160);
  EXPECT_FALSE(seen.check_visible);
  EXPECT_GE(seen.text_contrast, 4.5);
}

TEST_F(SkinnedMessageBox, TypesWithoutButtonsCloseOnlyByTheirCloseButton) {
  // The types 7 and 15 lie beyond the last defined one, MB_CANCELTRYCONTINUE (6). 0x80000000 has
  // the same low four bits as MB_OK, and still no OK button may appear.
  for (UINT flags : {7u, 15u, 0x80000000u}) {
    CScanMsgBox box;
    EXPECT_EQ(Run(box, kMessageBoxCloseItem,
                  [&] { return box.ShowMessageBox(L"x", nullptr, flags, nullptr, nullptr); }),
              kMessageBoxCloseItem);
    EXPECT_TRUE(seen.ids.empty());
    EXPECT_TRUE(seen.open_after_keys);
  }
}

TEST_F(SkinnedMessageBox, CheckBoxMakesTheBoxTallerAndItsStateIsReturned) {
  // Both boxes get the same five lines, so any difference in height comes from the check box
  // alone.
  const std::wstring text = L"one\ntwo\nthree\nfour\nfive";
  CScanMsgBox plain;
  Run(plain, 1, [&] { return plain.ShowMessageBox(text, nullptr, MB_OK, nullptr, nullptr); });
  const int plain_height = seen.size.cy;
  CScanMsgBox box;
  // 5 is neither of the two final states, so finding 1 afterwards proves that the box wrote its
  // state back.
  int state = 5;
  // The click on 60007 only ticks the box; Inspect then clicks the close button to end it, and the
  // state must be returned on that way out too.
  Run(box, 60007, [&] { return box.ShowMessageBox(text, nullptr, MB_OK, &state, nullptr); });
  EXPECT_TRUE(seen.check_visible);
  EXPECT_EQ(seen.size.cy, plain_height + 20);
  EXPECT_EQ(state, 1);
}

TEST_F(SkinnedMessageBox, CaptionsWithMarkupCharactersKeepTheirButtons) {
  // Copies of the current captions, needed because the string table is shared by the whole process
  // and is changed next.
  const std::wstring ok = *LookupString(18), cancel = *LookupString(19);
  // These captions hold characters special to XML, and the second one also holds placeholder
  // marks. Put into markup unescaped or filled twice, they could cost a button or change its text.
  BkString::Set(18, L"O&K <b>");
  BkString::Set(19, L"Can\"cel\" %s %d");
  CScanMsgBox box;
  EXPECT_EQ(Run(box, 2, [&] { return box.ShowMessageBox(L"x", nullptr, MB_OKCANCEL, nullptr, nullptr); }), 2);
  EXPECT_EQ(seen.ids, (std::vector<int>{1, 2}));
  // Put the captions back for the tests that follow. The checks above are EXPECT and not ASSERT,
  // so a failure does not skip this.
  BkString::Set(18, ok);
  BkString::Set(19, cancel);
}

TEST_F(SkinnedMessageBox, WithoutItsLayoutTheBoxAnswersMinusOne) {
  // No layout has this number, so the call returns at once without a message loop; that is why the
  // test does without Run and its timer.
  CMessageBox box(4242);
  EXPECT_EQ(box.ShowMessageBox(L"x", nullptr, MB_OK, nullptr, nullptr), -1);
}

TEST_F(SkinnedMessageBox, LinesOfNothingShowNoBox) {
  // Both lines are empty and are dropped, which leaves no content to show.
  EXPECT_EQ(ShowMessageBoxLines(L"\n\n", MB_OK, nullptr, nullptr), -1);
}

TEST(MessageBoxText, PlaceholdersAreFilledInOrderAndNothingElseIsRead) {
  EXPECT_EQ(FillPlaceholders(L"<b id=\"%d\">%s</b>", {L"7", L"OK"}), L"<b id=\"7\">OK</b>");
  // "%d" takes 1, "%%" becomes one percent sign and "%s" takes 2. "%n", "%x" and the lone "%" at
  // the end are copied as they stand.
  EXPECT_EQ(FillPlaceholders(L"%d%%%s %n %x %", {L"1", L"2"}), L"1%2 %n %x %");
  // The second and third placeholder have no value left and become empty, so only the two spaces
  // between them remain after the "a".
  EXPECT_EQ(FillPlaceholders(L"%s %s %s", {L"a"}), L"a  ");
  EXPECT_EQ(EscapeXml(L"a&b<c>\"'"), L"a&amp;b&lt;c&gt;&quot;&apos;");
}

}  // namespace

namespace {

// Resource.dll is loaded once per process: one test sees it present.
TEST(OemResources, TitleIconAndSplashPictureComeFromResourceDll) {
  // The file has to be in place before the first call of GetOEMResManager below, since the library
  // is loaded only once.
  shelltest::PlaceStandin(L"standin_resources.dll", L"Resource.dll");
  OEMResManager& manager = GetOEMResManager();
  ASSERT_NE(manager.library(), nullptr);
  EXPECT_EQ(&GetOEMResManager(), &manager);
  EXPECT_NE(manager.LoadOemIcon(kOemTitleIcon), nullptr);
  EXPECT_EQ(manager.LoadOemIcon(4242), nullptr);
  std::string bytes;
  EXPECT_TRUE(manager.LoadOemResource(kOemSplashPng, L"png", bytes));
  // A PNG file begins with the byte 0x89 followed by the letters "PNG", so the comparison starts
  // at index 1.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_FALSE(manager.LoadOemResource(1000, L"xml", bytes));
  Gdiplus::Image* splash = manager.GetOemSplashImage();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->GetWidth(), 500u);
  // The second call must give the same pointer: the picture is decoded once and stays with the
  // manager.
  EXPECT_EQ(manager.GetOemSplashImage(), splash);
}

}  // namespace
