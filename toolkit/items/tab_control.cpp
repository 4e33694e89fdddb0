/*
 * Runs a tabbed container: it loads pages from markup, lays them out beside a strip of headers,
 * paints both and switches between pages. Pages live in pages_, apart from the base's children, so
 * messages, window changes and searches are passed on to them here by hand. Placement stores
 * page_area_, which hit testing and SelectPage read later, so the control must be placed before
 * either is useful. Mouse messages go through HeaderAtPoint to hover_ or SelectPage, and
 * PaintStrip reads hover_ and current_ to choose how a header looks. The last part fills a dialog
 * item from a separate layout resource.
 */
#include "toolkit/items/tab_control.h"

#include <tinyxml.h>

#include "toolkit/items/item_repaint.h"
#include "toolkit/items/real_windows.h"
#include "toolkit/notifications.h"
#include "toolkit/resources/resource_reader.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/resources/color_parse.h"
#include "toolkit/skins/skin_pool.h"

namespace {

// An empty name means no skin was set and gives null without a lookup. Callers take null as
// nothing to draw.
CBkSkinBase* SkinNamed(const std::string& name) {
  return name.empty() ? nullptr : FindSkin(name);
}

SIZE SizeOfSkin(const std::string& name) {
  const CBkSkinBase* skin = SkinNamed(name);
  return skin != nullptr ? skin->SkinSize() : SIZE{0, 0};
}

}  // namespace

// The base gets the first try, so a name it accepts never reaches the tests below.
HRESULT CBkTab::ApplyAttribute(const std::string& name, const std::string& value, bool loading) {
  const HRESULT base = CBkDialog::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "title") title_ = Utf8ToWide(value);
  else if (name == "hide") hide_ = ParseDecimal(value);
  else return E_FAIL;
  return S_OK;
}

HRESULT CBkTabCtrl::ApplyAttribute(const std::string& name, const std::string& value,
                                   bool loading) {
  const HRESULT base = CBkContainerWnd::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  // Maps attribute names to fields of this object. The values are stored without a range check, so
  // "cursel" may name a page that does not exist; GetPage then answers null.
  const struct {
    const char* name;
    int* field;
  } kNumbers[] = {{"cursel", &current_},   {"tabwidth", &tab_width_}, {"tabheight", &tab_height_},
                  {"tabpos", &tab_pos_},   {"tabspacing", &tab_spacing_},
                  {"framepos", &frame_pos_}, {"icon-x", &icon_x_},    {"icon-y", &icon_y_},
                  {"text-x", &text_x_},    {"text-y", &text_y_}};
  for (const auto& entry : kNumbers) {
    if (name == entry.name) {
      *entry.field = ParseDecimal(value);
      return S_OK;
    }
  }
  // Only the skin's name is kept. It is looked up again at each use, so the skin need not exist
  // while the layout loads.
  const struct {
    const char* name;
    std::string* field;
  } kSkins[] = {{"tabskin", &tab_skin_},
                {"frameskin", &frame_skin_},
                {"iconskin", &icon_skin_},
                {"splitterskin", &splitter_skin_}};
  for (const auto& entry : kSkins) {
    if (name == entry.name) {
      *entry.field = value;
      return S_OK;
    }
  }
  if (name == "tabalign") {
    if (value == "top") tab_align_ = 0;
    else if (value == "left") tab_align_ = 1;
    else return E_FAIL;
    return S_OK;
  }
  return E_FAIL;
}

bool CBkTabCtrl::LoadFromXml(const TiXmlElement* element) {
  if (!CBkContainerWnd::LoadFromXml(element)) return false;
  // Drops the pages of an earlier load, so that loading twice does not append. DestroyPages leaves
  // current_ alone, which lets a "cursel" applied by the base load survive.
  SendItemMessage(this, WM_DESTROY, 0, 0);
  int first_visible = -1;
  for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (std::string(child->Value()) != CBkTab::kTagName) continue;
    auto page = std::make_unique<CBkTab>();
    page->set_parent_handle(handle());
    page->AttachToWindow(container_window());
    page->LoadFromXml(child);
    // Applied after the page's own attributes, so it replaces any "pos" written in the markup: a
    // page fills the area it is given.
    page->ApplyAttribute("pos", "0,0,-0,-0", true);
    const int index = int(pages_.size());
    // The first visible page is shown and later ones are hidden. With no "cursel" and a hidden
    // page 0, current_ moves on: for hidden, visible, visible it becomes 1.
    if (first_visible < 0 && !page->hidden_page()) {
      first_visible = index;
      SendItemMessage(page.get(), WM_SHOWWINDOW, 1, 0);
      if (current_ == 0) current_ = index;
    } else {
      SendItemMessage(page.get(), WM_SHOWWINDOW, 0, 0);
    }
    pages_.push_back(std::move(page));
  }
  const CBkTab* current = GetPage(current_);
  // With "cursel" 1 on a hidden second page and a visible first one, current_ goes back to 0. If
  // no page is visible, first_visible is -1 and current_ stays.
  if (current != nullptr && current->hide() == 1 && first_visible >= 0 && current_ > 0) {
    current_ = first_visible;
  }
  // A "cursel" naming a later visible page makes that page both current and shown.
  CBkTab* chosen = GetPage(current_);
  if (chosen != nullptr && current_ != first_visible && !chosen->hidden_page()) {
    if (CBkTab* first = GetPage(first_visible)) SendItemMessage(first, WM_SHOWWINDOW, 0, 0);
    SendItemMessage(chosen, WM_SHOWWINDOW, 1, 0);
  }
  return true;
}

// Pages get WM_DESTROY while they are still alive; only then does clear() free them. Pointers from
// GetPage or FindChildById are invalid afterwards.
void CBkTabCtrl::DestroyPages() {
  for (auto& page : pages_) SendItemMessage(page.get(), WM_DESTROY, 0, 0);
  pages_.clear();
}

CBkTab* CBkTabCtrl::GetPage(int index) const {
  return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)].get() : nullptr;
}

int CBkTabCtrl::CountVisiblePages() const {
  int count = 0;
  for (const auto& page : pages_) count += !page->hidden_page();
  return count;
}

// Width and height fall back to the tab skin separately, each when its attribute is 0. With
// neither attribute nor skin the size is 0, and the headers take no room.
SIZE CBkTabCtrl::HeaderSize() const {
  SIZE size = SizeOfSkin(tab_skin_);
  if (tab_width_ != 0) size.cx = tab_width_;
  if (tab_height_ != 0) size.cy = tab_height_;
  return size;
}

// Counts the visible pages before index and moves one step for each. With the item at left 10,
// tabwidth 90, tabspacing 2 and tabpos 5, page 2 behind one visible and one hidden page starts at
// 10 + 92 * 1 + 5 = 107. A hidden page also gets a rectangle, so callers that draw or hit test
// must check hidden_page themselves.
int CBkTabCtrl::GetTabRect(int index, RECT& header) const {
  if (GetPage(index) == nullptr) return 0;
  int before = 0;
  for (int i = 0; i < index; ++i) before += !pages_[size_t(i)]->hidden_page();
  const SIZE size = HeaderSize();
  header = RECT{rect().left, rect().top, rect().left + size.cx, rect().top + size.cy};
  // The step uses tabwidth (tabheight) as written, even when the skin gives the header size.
  if (tab_align_ == 0) ::OffsetRect(&header, (tab_width_ + tab_spacing_) * before + tab_pos_, 0);
  else ::OffsetRect(&header, 0, (tab_height_ + tab_spacing_) * before + tab_pos_);
  return 1;
}

void CBkTabCtrl::AttachToWindow(HWND window) {
  CBkContainerWnd::AttachToWindow(window);
  for (auto& page : pages_) page->AttachToWindow(window);
}

// Searches hidden and non-current pages too, in page order, comparing a page's own id before its
// contents.
CBkWindow* CBkTabCtrl::FindChildById(int id) {
  for (auto& page : pages_) {
    if (page->id() == id) return page.get();
    if (CBkWindow* found = page->FindChildById(id)) return found;
  }
  return nullptr;
}

// Answers with item handles, not layout ids. Points inside the item but outside page_area_, such
// as the strip and the margins, count as the control itself.
int CBkTabCtrl::ItemIdAtPoint(int x, int y, int flag) {
  const POINT point = {x, y};
  if (!::PtInRect(&rect(), point)) return 0;
  if (::PtInRect(&page_area_, point)) {
    CBkTab* page = GetPage(current_);
    return page != nullptr ? page->ItemIdAtPoint(x, y, flag) : 0;
  }
  return handle();
}

void CBkTabCtrl::ApplyCursor() {
  ::SetCursor(::LoadCursorW(nullptr, hover_ != -1 ? kHandCursor : kArrowCursor));
}

bool CBkTabCtrl::PaintInRegion(HDC dc, HRGN region) {
  if (!CBkContainerWnd::PaintInRegion(dc, region)) return false;
  if (CBkTab* page = GetPage(current_)) page->PaintInRegion(dc, region);
  return true;
}

// Leaving out the current page means that its header shows no hand cursor, and that pressing it
// sends no TKN_TABCHANGING.
int CBkTabCtrl::HeaderAtPoint(POINT point) const {
  for (int i = 0; i < int(pages_.size()); ++i) {
    RECT header;
    if (pages_[size_t(i)]->hidden_page() || i == current_ || !GetTabRect(i, header)) continue;
    if (::PtInRect(&header, point)) return i;
  }
  return -1;
}

bool CBkTabCtrl::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      PaintStrip(reinterpret_cast<HDC>(wparam));
      return true;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS& incoming = *reinterpret_cast<const WINDOWPOS*>(lparam);
      // Must come before rect() is read, since the page area is worked out from the item's new
      // position.
      OnItemWindowPosChanged(incoming);
      const SIZE header = HeaderSize();
      page_area_ = rect();
      if (tab_align_ == 0) page_area_.top += header.cy + frame_pos_;
      else page_area_.left += header.cx + frame_pos_;
      ::InflateRect(&page_area_, -style().x_margin, -style().y_margin);
      // Copies the incoming record so that its other fields reach the pages unchanged; only the
      // rectangle is replaced. Hidden pages are placed as well.
      WINDOWPOS placed = incoming;
      placed.x = page_area_.left;
      placed.y = page_area_.top;
      placed.cx = page_area_.right - page_area_.left;
      placed.cy = page_area_.bottom - page_area_.top;
      for (auto& page : pages_) {
        SendItemMessage(page.get(), WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&placed));
      }
      return true;
    }
    case WM_MOUSEMOVE: {
      const int hovered = HeaderAtPoint(PointFromLParam(lparam));
      RECT header;
      if (hovered != -1 && GetTabRect(hovered, header)) RequestRectRepaint(this, header);
      // The header being left needs a repaint too, or it would keep its hover look.
      if (hovered != hover_ && hover_ != -1 && GetTabRect(hover_, header)) {
        RequestRectRepaint(this, header);
      }
      hover_ = hovered;
      return true;
    }
    case WM_MOUSELEAVE: {
      RECT header;
      if (hover_ != -1 && GetTabRect(hover_, header)) RequestRectRepaint(this, header);
      hover_ = -1;
      return true;
    }
    case WM_LBUTTONDOWN: {
      const int pressed = HeaderAtPoint(PointFromLParam(lparam));
      if (pressed != -1) SelectPage(pressed);
      return true;
    }
    case WM_SHOWWINDOW:
      SetVisible(wparam != 0);
      // Only the current page follows the control's visibility. Passing a show to every page would
      // make them all visible at once.
      if (CBkTab* page = GetPage(current_)) SendItemMessage(page, WM_SHOWWINDOW, wparam, 0);
      return true;
    case WM_DESTROY:
      DestroyPages();
      return true;
    default:
      return CBkContainerWnd::HandleItemMessage(msg, wparam, lparam, result);
  }
}

// Asks the dialog before checking the index, so even the current page or a missing index sends a
// notification. SendMessageW returns after the handler has run, which is why refuse can be read
// straight away. Without a view nobody can refuse.
int CBkTabCtrl::SelectPage(int index) {
  BkNotifyTabChanging record = {};
  HWND view = container_window();
  record.hdr.hwndFrom = view;
  record.hdr.idFrom = UINT_PTR(view != nullptr ? ::GetDlgCtrlID(view) : 0);
  record.hdr.code = TKN_TABCHANGING;
  record.tab_id = id();
  record.new_index = index;
  record.old_index = current_;
  record.refuse = 0;
  if (view != nullptr) {
    ::SendMessageW(view, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
  }
  if (record.refuse != 0) return 0;
  if (index == current_) return 1;
  CBkTab* next = GetPage(index);
  if (next == nullptr) return 0;

  RECT header;
  // Both headers change their look, the old one from state 2 and the new one to it, so both need a
  // repaint.
  if (GetTabRect(current_, header)) RequestRectRepaint(this, header);
  if (GetTabRect(index, header)) RequestRectRepaint(this, header);
  if (CBkTab* previous = GetPage(current_)) SendItemMessage(previous, WM_SHOWWINDOW, 0, 0);
  current_ = index;
  SendItemMessage(next, WM_SHOWWINDOW, 1, 0);
  // Places the new page by the stored page_area_, which is all zeros until the control has first
  // been positioned.
  WINDOWPOS placed = {};
  placed.x = page_area_.left;
  placed.y = page_area_.top;
  placed.cx = page_area_.right - page_area_.left;
  placed.cy = page_area_.bottom - page_area_.top;
  SendItemMessage(next, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&placed));
  RequestRectRepaint(this, page_area_);
  return 1;
}

// Expects PaintStrip to have set the font, text colour and background mode on dc. States passed in
// are 0 for normal, 1 for hovered and 2 for current.
void CBkTabCtrl::PaintHeader(HDC dc, int index, const RECT& header, int skin_state) {
  if (CBkSkinBase* tab = SkinNamed(tab_skin_)) tab->DrawSkin(dc, header, skin_state);
  if (CBkSkinBase* icon = SkinNamed(icon_skin_)) {
    RECT place = header;
    ::OffsetRect(&place, icon_x_, icon_y_);
    // The page index serves as the icon skin's state. Hidden pages count here, so hiding one does
    // not shift the icons of those after it.
    icon->DrawSkin(dc, place, index);
  }
  RECT text = header;
  ::OffsetRect(&text, text_x_, text_y_);
  std::wstring title = pages_[size_t(index)]->title();
  ::DrawTextW(dc, title.data(), int(title.size()), &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX |
                  DT_END_ELLIPSIS);
}

void CBkTabCtrl::PaintStrip(HDC dc) {
  const SIZE header_size = HeaderSize();
  const SIZE splitter_size = SizeOfSkin(splitter_skin_);
  RECT frame = rect();
  if (tab_align_ == 0) frame.top += header_size.cy + frame_pos_;
  else frame.left += header_size.cx + frame_pos_;
  if (CBkSkinBase* skin = SkinNamed(frame_skin_)) skin->DrawSkin(dc, frame, 0);

  const int old_mode = ::SetBkMode(dc, TRANSPARENT);
  // Without a colour or font of its own the strip still records what dc holds, because the hover
  // style may replace it before the restore at the end.
  const COLORREF old_colour =
      style().crtext != kNoColor ? ::SetTextColor(dc, style().crtext) : ::GetTextColor(dc);
  const HGDIOBJ old_font = style().font != nullptr ? ::SelectObject(dc, style().font)
                                                   : ::GetCurrentObject(dc, OBJ_FONT);

  CBkSkinBase* splitter = SkinNamed(splitter_skin_);
  int headers_left = CountVisiblePages();
  for (int i = 0; i < int(pages_.size()); ++i) {
    RECT header;
    if (pages_[size_t(i)]->hidden_page() || !GetTabRect(i, header)) continue;
    // Counts down the visible headers so that no splitter follows the last: with two, the first
    // leaves 1 and draws, the second leaves 0 and does not.
    if (splitter != nullptr && --headers_left > 0) {
      RECT gap;
      if (tab_align_ == 0) {
        gap = RECT{header.right, header.top, header.right + tab_spacing_, header.bottom};
        // Centres the splitter in the gap at its own width. Spacing 10 and width 4 give a shrink
        // of 3 on each side, leaving 4; a splitter wider than the spacing gives a negative shrink
        // and widens the gap.
        const int shrink = (tab_spacing_ - splitter_size.cx) / 2;
        ::InflateRect(&gap, -shrink, 0);
      } else {
        gap = RECT{header.left, header.bottom, header.right, header.bottom + tab_spacing_};
        const int shrink = (tab_spacing_ - splitter_size.cy) / 2;
        ::InflateRect(&gap, 0, -shrink);
      }
      splitter->DrawSkin(dc, gap, -1);
    }
    if (i != current_) PaintHeader(dc, i, header, i == hover_ ? 1 : 0);
  }
  // The current header last, in the hover font and colour.
  if (style().hover_font != nullptr) ::SelectObject(dc, style().hover_font);
  if (style().crhover != kNoColor) ::SetTextColor(dc, style().crhover);
  RECT header;
  const CBkTab* current = GetPage(current_);
  // SelectPage can make a hidden page current; its contents then show, but no header is drawn for
  // it.
  if (current != nullptr && current->hide() == 0 && GetTabRect(current_, header)) {
    PaintHeader(dc, current_, header, 2);
  }
  ::SelectObject(dc, old_font);
  ::SetTextColor(dc, old_colour);
  ::SetBkMode(dc, old_mode);
}

// With show false every page's real windows are hidden, the current page's included.
void ShowRealWindowsInTabPages(CBkTabCtrl* tabs, bool show) {
  for (int i = 0; i < tabs->PageCount(); ++i) {
    ShowRealWindowsInTree(tabs->GetPage(i), show && i == tabs->CurrentPage());
  }
}

bool CBkDialogFile::LoadFromXml(const TiXmlElement* element) {
  // The element's own children are not read: the children come from the resource.
  if (!CBkWindow::LoadFromXml(element)) return false;
  // A missing source, an unreadable resource or a parse error still returns true: the item stays
  // in the layout without children.
  const char* source = element->Attribute("src");
  if (source == nullptr || *source == '\0') return true;
  std::string xml;
  if (!ReadXmlResource(ParseDecimal(source), xml, L"xml")) return true;
  TiXmlDocument document;
  document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return true;
  // The root element of the resource is only a wrapper; its children become this item's children.
  LoadChildItems(document.FirstChildElement());
  return true;
}
