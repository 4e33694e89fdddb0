/*
 * Builds and runs the skinned message boxes, showing either plain text or markup and returning the
 * id of the button that closed them. A call first goes through Prepare, which loads the layout and
 * sets title, buttons and icon; the content is filled in next, and Run then blocks in the modal
 * loop. While it runs, OnInitDialog sizes the window from the stored title and text, and
 * OnItemClick records the check box or ends the loop. The layout must be loaded before any item is
 * changed, since the items come from it. The free functions at the end wrap this for common cases.
 */
#include "defrag/module/controls/message_box.h"

#include <tinyxml.h>

#include <algorithm>

#include "module_contract/oem_resources.h"
#include "toolkit/items/check_items.h"
#include "toolkit/items/containers.h"
#include "toolkit/items/item_table.h"
#include "toolkit/items/misc_items.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/style/bk_style.h"

namespace {

// Ids by which items are found in the loaded layout. The text item and the content item stand in
// for each other: one is shown and the other hidden, depending on the kind of message.
constexpr int kTitleIconItem = 100000;
constexpr int kTitleItem = 60004;
constexpr int kMessageIconItem = 60005;
constexpr int kTextItem = 60006;
constexpr int kCheckItem = 60007;
constexpr int kButtonRowItem = 60008;
constexpr int kContentItem = 60016;
// String table ids of markup patterns. The button pattern takes id, left, right and caption in
// that order; the row pattern takes half the row's width twice and then the finished buttons.
constexpr int kButtonMarkup = 17, kButtonRowMarkup = 26;
constexpr int kMinButtonWidth = 80, kButtonGap = 20;
constexpr int kLineHeight = 18;

// Buttons by the low four bits of the flags: caption string, command id.
struct ButtonSpec {
  // A string table id, looked up when the button is built, so the caption follows the loaded
  // language.
  int caption;
  int id;
};
// Indexed by the MB_ type value, from MB_OK at 0 to MB_CANCELTRYCONTINUE at 6, so the entries must
// keep this order. Within an entry the buttons are placed from left to right.
const std::vector<ButtonSpec> kButtonsByType[] = {
    {{18, IDOK}},
    {{18, IDOK}, {19, IDCANCEL}},
    {{20, IDABORT}, {21, IDRETRY}, {22, IDIGNORE}},
    {{23, IDYES}, {24, IDNO}, {19, IDCANCEL}},
    {{23, IDYES}, {24, IDNO}},
    {{21, IDRETRY}, {19, IDCANCEL}},
    {{19, IDCANCEL}, {21, IDRETRY}, {25, IDCONTINUE}}};

// The fallback is static so that the returned reference stays valid. A missing string becomes an
// empty caption or pattern.
const std::wstring& StringOrEmpty(int id) {
  static const std::wstring empty;
  const std::wstring* text = LookupString(id);
  return text != nullptr ? *text : empty;
}

// The text's extent with a style's font and text mode, as DrawText measures it.
RECT MeasureText(HDC dc, const std::wstring& text, const BkStyle& style, RECT area) {
  // DT_CALCRECT draws nothing and just adjusts the rectangle. The font is selected for the
  // measurement and the old one put back, because the device context belongs to the caller.
  HGDIOBJ old = style.font != nullptr ? ::SelectObject(dc, style.font) : nullptr;
  ::DrawTextW(dc, text.c_str(), int(text.size()), &area, style.text_mode | DT_CALCRECT);
  if (old != nullptr) ::SelectObject(dc, old);
  return area;
}

// Captions and lines are measured before the box has a window, so the desktop's device context
// serves instead.
RECT MeasureOnDesktop(const std::wstring& text, const BkStyle& style) {
  HDC dc = ::GetDC(::GetDesktopWindow());
  const RECT extent = MeasureText(dc, text, style, RECT{0, 0, 1000, 1000});
  ::ReleaseDC(::GetDesktopWindow(), dc);
  return extent;
}

}  // namespace

// Both %d and %s take the next value as it is, and %% gives one percent sign: "%d-%s%%" with 5 and
// x becomes "5-x%". Placeholders left without a value vanish. Inserted values are not scanned
// again, so a percent sign in a caption survives being nested in the row pattern.
std::wstring FillPlaceholders(const std::wstring& pattern, const std::vector<std::wstring>& values) {
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const wchar_t c = pattern[i];
    // At the end of the pattern there is no next character; the zero makes a trailing percent sign
    // ordinary text.
    const wchar_t kind = i + 1 < pattern.size() ? pattern[i + 1] : L'\0';
    if (c != L'%' || (kind != L'd' && kind != L's' && kind != L'%')) {
      out += c;
      continue;
    }
    if (kind == L'%') out += L'%';
    else if (next < values.size()) out += values[next++];
    ++i;
  }
  return out;
}

// Each source character is looked at once, so the "&" of an entity just written is not escaped
// again.
std::wstring EscapeXml(const std::wstring& text) {
  std::wstring out;
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

bool SetContainerMarkup(CBkDialogView& view, int id, const std::string& markup) {
  TiXmlDocument document;
  document.Parse(markup.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // Parsing comes before the item is touched, so markup that fails, including an empty string,
  // leaves the old children in place.
  if (document.Error()) return false;
  CBkWindow* item = view.FindItemById(id);
  // The tag check guards the cast below: these four tags are the ones handled as CBkDialog
  // containers.
  if (item == nullptr || !(item->MatchesTag("dlg") || item->MatchesTag("div") ||
                           item->MatchesTag("tab") || item->MatchesTag("dlgfile"))) {
    return false;
  }
  auto* container = static_cast<CBkDialog*>(item);
  container->LoadChildItems(document.FirstChildElement());
  container->PlaceAllChildren();
  view.InvalidateItem(container, false);
  // The container may have become visible before its new children existed, as in
  // ShowRichMessageBox, so the show message is sent once they are loaded and placed.
  if (container->IsItemVisible(true)) SendItemMessage(container, WM_SHOWWINDOW, 1, 0);
  return true;
}

void CMessageBox::AddButton(int caption_id, int id) {
  const std::wstring& caption = StringOrEmpty(caption_id);
  const BkStyle& style = GetStyleByName("normalbtn");
  RECT extent = MeasureOnDesktop(caption, style);
  ::InflateRect(&extent, style.x_margin, style.y_margin);
  // The style's margin is added on both sides and the result held to at least 80: a caption of 50
  // pixels with a margin of 10 gives 70 and becomes 80.
  buttons_.push_back({caption, id, std::max(int(extent.right - extent.left), kMinButtonWidth)});
}

void CMessageBox::BuildButtonsAndIcon() {
  // With the top bit set the button row is left as the layout defines it; icon and check box are
  // still handled.
  if (!(flags_ & 0x80000000u)) {
    buttons_.clear();
    const UINT type = flags_ & MB_TYPEMASK;
    if (type < std::size(kButtonsByType)) {
      for (const ButtonSpec& spec : kButtonsByType[type]) AddButton(spec.caption, spec.id);
    }
    int total = 0;
    std::wstring row;
    for (const Button& button : buttons_) total += button.width;
    // Gaps lie between buttons only. Two buttons of 80 make 80 + 80 + 20 = 180: they span 0 to 80
    // and 100 to 180, and the row pattern gets 90 as half.
    if (!buttons_.empty()) total += kButtonGap * int(buttons_.size() - 1);
    int x = 0;
    for (const Button& button : buttons_) {
      // Captions come from language files: escaped, so "&" or "<" cannot break the markup.
      row += FillPlaceholders(StringOrEmpty(kButtonMarkup),
                              {std::to_wstring(button.id), std::to_wstring(x),
                               std::to_wstring(x + button.width), EscapeXml(button.caption)});
      x += button.width + kButtonGap;
    }
    const std::wstring half = std::to_wstring(total / 2);
    SetContainerMarkup(view(), kButtonRowItem,
                       WideToUtf8(FillPlaceholders(StringOrEmpty(kButtonRowMarkup), {half, half, row})));
  }
  // -1 leaves the layout's icon alone, while 0 stands for icon bits not listed here and sets both
  // attributes to 0.
  int icon = -1;
  switch (flags_ & MB_ICONMASK) {
    case 0: break;
    case MB_ICONHAND: icon = 32513; break;
    case MB_ICONQUESTION: icon = 32514; break;
    case MB_ICONEXCLAMATION: icon = 32515; break;
    case MB_ICONASTERISK: icon = 32516; break;
    default: icon = 0;
  }
  if (icon >= 0) {
    ChangeItemAttribute(kMessageIconItem, "oem", std::to_wstring(icon != 0 ? 1 : 0));
    ChangeItemAttribute(kMessageIconItem, "src", std::to_wstring(icon));
  }
  if (!check_wanted_) ShowItem(kCheckItem, false);
}

bool CMessageBox::Prepare(const wchar_t* title, UINT flags, int* check_state) {
  if (!LoadLayoutResource(layout_id())) return false;
  if (oem_title_icon) {
    if (auto* icon = dynamic_cast<CBkIconWnd*>(view().FindItemById(kTitleIconItem))) {
      icon->SetDialogIcon(GetOEMResManager().LoadOemIcon(kOemTitleIcon));
      view().InvalidateItem(icon, false);
    }
  }
  flags_ = flags;
  // Without a title title_ stays empty, and OnInitDialog then reads the window's caption for
  // measuring.
  if (title != nullptr) {
    title_ = title;
    view().SetLayoutTitle(title_);
    ChangeItemText(kTitleItem, title_);
  }
  // Must be set before BuildButtonsAndIcon, which hides the check box when no state is wanted.
  check_wanted_ = check_state != nullptr;
  BuildButtonsAndIcon();
  return true;
}

INT_PTR CMessageBox::Run(int* check_state, HWND owner) {
  const INT_PTR result = RunModal(owner, nullptr);
  // Written after the modal loop ends; the value the caller passed in is not read.
  if (check_state != nullptr) *check_state = check_state_;
  return result;
}

INT_PTR CMessageBox::ShowMessageBox(const std::wstring& text, const wchar_t* title, UINT flags,
                                    int* check_state, HWND owner) {
  if (!Prepare(title, flags, check_state)) return -1;
  rich_text_ = false;
  // Kept as a member because OnInitDialog measures it later, once the window exists.
  text_ = text;
  ShowItem(kContentItem, false);
  ShowItem(kTextItem, true);
  ChangeItemText(kTextItem, text_);
  return Run(check_state, owner);
}

INT_PTR CMessageBox::ShowRichMessageBox(const std::wstring& markup, const RECT* rect,
                                        const wchar_t* title, UINT flags, int* check_state,
                                        HWND owner) {
  if (rect == nullptr || !Prepare(title, flags, check_state)) return -1;
  rich_text_ = true;
  // The caller supplies the size of the content, since OnInitDialog does not measure markup; it
  // uses the right and bottom edges.
  rich_rect_ = *rect;
  ShowItem(kContentItem, true);
  ShowItem(kTextItem, false);
  SetContainerMarkup(view(), kContentItem, WideToUtf8(markup));
  return Run(check_state, owner);
}

LRESULT CMessageBox::OnItemClick(int, NMHDR* header, BOOL& handled) {
  const auto* click = reinterpret_cast<const BkNotifyItemClick*>(header);
  const std::string tag = click->tag_name != nullptr ? click->tag_name : "";
  // Enter, Esc and the close command arrive without an element name and do nothing.
  if (tag == "button" || tag == "imgbtn") {
    // The clicked item's id becomes the result of RunModal, for example IDYES.
    EndModal(click->item_id);
  } else if (click->item_id == kCheckItem) {
    check_state_ = IsChecked(view().FindItemById(kCheckItem)) ? 1 : 0;
  } else {
    handled = FALSE;
  }
  return 0;
}

LRESULT CMessageBox::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  if (title_.empty()) {
    const int length = ::GetWindowTextLengthW(hwnd());
    // One extra character leaves room for the terminating zero; the string is then cut to the
    // length really copied.
    title_.assign(size_t(length) + 1, L'\0');
    title_.resize(size_t(::GetWindowTextW(hwnd(), title_.data(), length + 1)));
  }
  // The work area of the monitor the box opens on.
  RECT area;
  MONITORINFO monitor = {};
  // GetMonitorInfoW fails unless the size is filled in first.
  monitor.cbSize = sizeof(monitor);
  if (::GetMonitorInfoW(::MonitorFromWindow(::GetParent(hwnd()), MONITOR_DEFAULTTONEAREST),
                        &monitor)) {
    area = monitor.rcWork;
  } else {
    ::GetClientRect(hwnd(), &area);
  }
  const RECT bounds = {0, 0, area.right - area.left, area.bottom - area.top};
  HDC dc = ::GetDC(hwnd());
  const RECT title = MeasureText(dc, title_, GetStyleByName("dlgtitle"), bounds);
  const RECT text = rich_text_ ? rich_rect_ : MeasureText(dc, text_, GetStyleByName("msgtext"), bounds);
  ::ReleaseDC(hwnd(), dc);
  // Text of 250 by 40 pixels with a check box and a short title gives 350 by 180; without the
  // check box the height is the minimum, 160.
  const int width = std::max({int(title.right) + 100, int(text.right) + 100, 320});
  const int height = std::max(int(text.bottom) + (check_wanted_ ? 140 : 120), 160);
  ::MoveWindow(hwnd(), area.left, area.top, width, height, FALSE);
  return TRUE;
}

INT_PTR ShowModuleMessageBox(const std::wstring& text) {
  CMessageBox box;
  // Set before the call because Prepare reads it.
  box.oem_title_icon = true;
  return box.ShowMessageBox(text, nullptr, MB_OK, nullptr, nullptr);
}

void ShowModuleFailure(const std::exception& failure) {
  const std::string what = failure.what();
  ShowModuleMessageBox(std::wstring(what.begin(), what.end()));
}

INT_PTR ShowMessageBoxLines(const std::wstring& text, UINT flags, int* check_state, HWND owner) {
  std::vector<std::wstring> lines;
  // Empty lines are dropped: "a", two breaks and "b" give two lines. At the last line find returns
  // npos, which min turns into the text's size, so start passes the end and the loop stops.
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(L'\n', start), text.size());
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Text made of nothing but line breaks is refused, while an empty text still opens a box.
  if (lines.empty() && !text.empty()) return -1;
  const BkStyle& style = GetStyleByName("msgtext");
  std::wstring markup;
  int widest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A single line is set 10 pixels down; several stand at 0, 18, 36 and so on. Three lines make
    // the content 54 high and the box 54 + 120 = 174 without a check box.
    const int y = lines.size() == 1 ? 10 : int(i) * kLineHeight;
    // The lines are text, not markup: escaped, so "<" or "&" in a line cannot lose the content.
    markup += L"<text pos=\"0," + std::to_wstring(y) + L"\">" + EscapeXml(lines[i]) + L"</text>";
    const RECT extent = MeasureOnDesktop(lines[i], style);
    widest = std::max(widest, int(extent.right - extent.left));
  }
  const RECT content = {0, 0, widest + 10, int(lines.size()) * kLineHeight};
  CScanMsgBox2 box;
  return box.ShowRichMessageBox(markup, &content, nullptr, flags, check_state, owner);
}
