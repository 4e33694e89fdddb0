/*
 * Runs the single window behind a toolkit dialog. LoadLayoutXml fills the panels and the window
 * styles, CreateView makes the window and ties the panels to it, and OnSize makes the back buffer
 * and places the panels. Changes to items do not draw: they grow a dirty region and mark the
 * buffer stale, and the next PaintView repaints that part and copies the buffer out. Mouse
 * messages go to the tooltip first, then a hit test yields an item handle; the hovered and pushed
 * items are kept as handles and looked up again at each use.
 */
#include "toolkit/view/dialog_view.h"

#include <commctrl.h>
#include <tinyxml.h>

#include <cstddef>
#include <cstdio>

#include "toolkit/items/item_table.h"
#include "toolkit/items/real_windows.h"
#include "toolkit/links.h"
#include "toolkit/notifications.h"
#include "toolkit/resources/color_parse.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/style/font_pool.h"
#include "toolkit/window/memory_dc.h"

namespace {

constexpr wchar_t kViewClass[] = L"Korvalen.BkDialogView";

// Separates header items that act as a title bar from those that can be clicked. An item that
// passes never becomes the pushed item from a press in the header, so it sends no click.
bool StartsWindowDrag(const CBkWindow* item) {
  return !item->MatchesTag("button") && !item->MatchesTag("imgbtn") && !item->MatchesTag("link");
}

// A missing attribute reads as 0, so flags such as appwin, resize and noborder are off unless the
// layout sets them.
int IntAttribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value != nullptr ? ParseDecimal(value) : 0;
}

// TOOLINFOW as every common-controls version takes it.
constexpr UINT kToolInfoSize = offsetof(TOOLINFOW, lpReserved);

// The view's one tool: the whole view window, with the tip of the item under the mouse.
TOOLINFOW ViewTool(HWND view, const wchar_t* text) {
  TOOLINFOW tool = {};
  tool.cbSize = kToolInfoSize;
  // With this flag uId is a window handle and the whole window is the tool. Adding the tool and
  // updating its text must name the same hwnd and uId, or the update finds no tool.
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = view;
  tool.uId = reinterpret_cast<UINT_PTR>(view);
  tool.lpszText = const_cast<wchar_t*>(text);
  return tool;
}

}  // namespace

CBkDialogView::CBkDialogView() = default;

CBkDialogView::~CBkDialogView() {
  // The panels are not real windows, so the system sends them no WM_DESTROY of their own.
  SendItemMessage(&header_, WM_DESTROY, 0, 0);
  SendItemMessage(&body_, WM_DESTROY, 0, 0);
  SendItemMessage(&footer_, WM_DESTROY, 0, 0);
  DropDirtyRegion();
  DeleteBackBuffer();
}

HWND CBkDialogView::CreateView(HWND parent, const RECT* rect) {
  // A later call returns the existing window and ignores both arguments.
  if (hwnd() != nullptr) return hwnd();
  kvw::RegisterClassOnce(kViewClass, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                         ::LoadCursorW(nullptr, kArrowCursor),
                         reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  // The title is read here once, so a layout or SetLayoutTitle must have supplied it before the
  // window is made.
  HWND view = CreateBoundWindow(kViewClass, parent, rect, title_.c_str(),
                                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, 0,
                                TOOLKIT_NOTIFY_ID);
  if (view == nullptr) return nullptr;
  header_.AttachToWindow(view);
  body_.AttachToWindow(view);
  footer_.AttachToWindow(view);

  DropDirtyRegion();
  return view;
}

bool CBkDialogView::LoadLayoutXml(const std::string& xml) {
  // The old layout is torn down before the new text is parsed, so a failed load leaves no panel
  // marked present instead of bringing the old one back. The title and size then keep their
  // earlier values.
  layout_loaded_ = false;
  style_ = WS_POPUP | WS_SYSMENU;
  ex_style_ = 0;
  SendItemMessage(&header_, WM_DESTROY, 0, 0);
  SendItemMessage(&body_, WM_DESTROY, 0, 0);
  SendItemMessage(&footer_, WM_DESTROY, 0, 0);
  header_present_ = body_present_ = footer_present_ = false;

  TiXmlDocument document;
  document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* layer = document.Error() ? nullptr : document.RootElement();
  if (layer == nullptr || std::string(layer->Value()) != "layer") {
    full_redraw_ = buffer_dirty_ = true;
    DropDirtyRegion();
    return false;
  }
  title_ = Utf8ToWide(layer->Attribute("title"));
  layout_width_ = IntAttribute(layer, "width");
  layout_height_ = IntAttribute(layer, "height");
  if (IntAttribute(layer, "appwin") != 0) ex_style_ |= WS_EX_APPWINDOW;
  maximisable_ = false;
  if (IntAttribute(layer, "resize") != 0) {
    style_ |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    maximisable_ = true;
    // Counts only together with resize: the sizing frame and minimise box stay, but the maximise
    // box goes and a double click on the header no longer maximises.
    if (IntAttribute(layer, "nomaxsize") != 0) {
      style_ &= ~DWORD(WS_MAXIMIZEBOX);
      maximisable_ = false;
    }
  }
  ex_style_ |= IntAttribute(layer, "noborder") != 0 ? (WS_EX_TOPMOST | WS_EX_TOOLWINDOW)
                                                     : (WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE);

  char position[64];
  const TiXmlElement* header = layer->FirstChildElement("header");
  header_present_ = header_.LoadFromXml(header);
  if (header_present_) {
    // A height of 30 gives "0,0,-0,30". It is applied after the panel is loaded because the height
    // is an attribute of the panel's own element.
    std::snprintf(position, sizeof(position), "0,0,-0,%d", IntAttribute(header, "height"));
    header_.ApplyAttribute("pos", position, true);
  }
  const TiXmlElement* footer = layer->FirstChildElement("footer");
  footer_present_ = footer_.LoadFromXml(footer);
  if (footer_present_) {
    std::snprintf(position, sizeof(position), "0,-%d,-0,-0", IntAttribute(footer, "height"));
    footer_.ApplyAttribute("pos", position, true);
  }
  body_present_ = body_.LoadFromXml(layer->FirstChildElement("body"));
  // The body asks for all the room it is offered; RelayoutView offers it just the strip between
  // header and footer.
  if (body_present_) body_.ApplyAttribute("pos", "0,0,-0,-0", true);

  layout_loaded_ = true;
  if (hwnd() != nullptr) {
    // These handles belong to items of the layout just replaced, so they are forgotten before the
    // new one is used.
    hover_item_ = pushed_item_ = 0;
    // A layout loaded into a shown view is placed at once, not at the next resize.
    RelayoutView();
  }
  return true;
}

CBkWindow* CBkDialogView::FindItemById(int id) {
  if (CBkWindow* item = header_.FindChildById(id)) return item;
  if (CBkWindow* item = body_.FindChildById(id)) return item;
  return footer_.FindChildById(id);
}

bool CBkDialogView::ChangeItemText(int id, const std::wstring& text) {
  CBkWindow* item = FindItemById(id);
  if (item == nullptr) return false;
  // Invalidated before and after the change, so that both the old and the new rectangle are
  // repainted should the item's place depend on its text.
  InvalidateItem(item, true);
  item->ReplaceText(text);
  InvalidateItem(item, true);
  return true;
}

bool CBkDialogView::ChangeItemAttribute(int id, const std::string& name, const std::string& value) {
  CBkWindow* item = FindItemById(id);
  if (item == nullptr) return false;
  // Each call skips an item that is hidden at that moment: the first covers an item the attribute
  // is about to hide, the second one it has just shown.
  InvalidateItem(item, true);
  item->ApplyAttribute(name, value, false);
  InvalidateItem(item, true);
  return true;
}

bool CBkDialogView::ChangeItemAttribute(int id, const std::string& name,
                                        const std::wstring& value) {
  return ChangeItemAttribute(id, name, WideToUtf8(value));
}

bool CBkDialogView::ShowItem(int id, bool show) {
  CBkWindow* item = FindItemById(id);
  if (item == nullptr) return false;
  SendItemMessage(item, WM_SHOWWINDOW, show ? 1 : 0, 0);
  // Passes false because an item just hidden would fail the visibility test, yet the area it
  // leaves must be repainted.
  InvalidateItem(item, false);
  return true;
}

void CBkDialogView::InvalidateItem(CBkWindow* item, bool only_when_visible) {
  if (only_when_visible && !item->IsItemVisible(true)) return;
  InvalidateViewRect(item->rect());
}

void CBkDialogView::InvalidateViewRect(const RECT& rect) {
  // The first rectangle's region becomes the dirty region itself and is owned by the view; a later
  // one is merged into it and deleted.
  HRGN area = ::CreateRectRgnIndirect(&rect);
  if (dirty_region_ == nullptr) {
    dirty_region_ = area;
  } else {
    ::CombineRgn(dirty_region_, dirty_region_, area, RGN_OR);
    ::DeleteObject(area);
  }
  // Before the window exists the change is still recorded in the region and the flag.
  if (hwnd() != nullptr) ::InvalidateRect(hwnd(), &rect, TRUE);
  buffer_dirty_ = true;
}

void CBkDialogView::RedrawAllView() {
  // No region means no clipping, so dropping it is what makes the next paint cover the whole view.
  full_redraw_ = buffer_dirty_ = true;
  DropDirtyRegion();
  if (hwnd() != nullptr) ::InvalidateRect(hwnd(), nullptr, TRUE);
}

void CBkDialogView::ShowRealWindows(bool show) {
  if (header_present_) ShowRealWindowsInTree(&header_, show);
  if (footer_present_) ShowRealWindowsInTree(&footer_, show);
  if (body_present_) ShowRealWindowsInTree(&body_, show);
}

void CBkDialogView::AdoptRealWindow(int id) {
  CBkWindow* item = FindItemById(id);
  // The tag test is what makes the cast below valid, since any kind of item can carry the id.
  if (item == nullptr || !item->MatchesTag(CBkRealWnd::kTagName)) return;
  HWND child = static_cast<CBkRealWnd*>(item)->RealWindow();
  if (child == nullptr) return;
  PlaceRealWindow(item, child, item->rect());
  ShowRealWindows(true);
}

void CBkDialogView::SetItemStateAndRedraw(CBkWindow* item, int add, int remove) {
  item->SetItemState(add, remove);
  if (item->RedrawsOnStateChange()) InvalidateItem(item, true);
}

void CBkDialogView::DeleteBackBuffer() {
  back_buffer_.reset();
  back_buffer_size_ = SIZE{0, 0};
}

void CBkDialogView::DropDirtyRegion() {
  if (dirty_region_ != nullptr) ::DeleteObject(dirty_region_);
  dirty_region_ = nullptr;
}

void CBkDialogView::RelayoutView() {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  // A client area without width, as in a minimised window, leaves the panels where they were.
  if (client.right == 0) return;
  WINDOWPOS position = {};
  position.cx = client.right;
  position.cy = client.bottom;
  if (header_present_) SendItemMessage(&header_, WM_WINDOWPOSCHANGED, 0, LPARAM(&position));
  int footer_height = 0;
  if (footer_present_) {
    // The footer is placed twice: first against the whole client area, to learn its height from
    // its own position, then in a strip of that height at the bottom. With a client height of 300
    // and a footer of 40, the second call passes y 260 and height 40.
    SendItemMessage(&footer_, WM_WINDOWPOSCHANGED, 0, LPARAM(&position));
    footer_height = footer_.rect().bottom - footer_.rect().top;
    WINDOWPOS bottom = position;
    bottom.y = client.bottom - footer_height;
    bottom.cy = footer_height;
    SendItemMessage(&footer_, WM_WINDOWPOSCHANGED, 0, LPARAM(&bottom));
  }
  if (body_present_) {
    // Uses the rectangles set above, so header and footer must be placed first. With a client
    // height of 300, a header of 50 and a footer of 40, the body starts at 50 and is 210 high.
    const int header_bottom = header_present_ ? header_.rect().bottom : 0;
    WINDOWPOS middle = position;
    middle.y = header_bottom;
    middle.cy = client.bottom - footer_height - header_bottom;
    SendItemMessage(&body_, WM_WINDOWPOSCHANGED, 0, LPARAM(&middle));
  }
  RedrawAllView();
}

void CBkDialogView::PaintView(HDC target) {
  // A rectangle invalidated after RedrawAllView starts a new region. Unless it is dropped here,
  // the paint would be clipped to it and the rest of the buffer would stay stale.
  if (full_redraw_) {
    DropDirtyRegion();
    full_redraw_ = false;
  }
  // Without a buffer nothing is drawn and the flag stays set for a later paint.
  if (buffer_dirty_ && back_buffer_ != nullptr) {
    const HDC buffer = back_buffer_->dc();
    // The DC lives as long as the buffer: every paint starts from its first state, whatever
    // the items left selected.
    const int saved = ::SaveDC(buffer);
    ::SelectObject(buffer, GetFontByFlags(0));
    ::SetBkMode(buffer, TRANSPARENT);
    // A null region leaves the DC unclipped, and the panels get the same null.
    if (dirty_region_ != nullptr) ::SelectClipRgn(buffer, dirty_region_);
    if (header_present_) header_.PaintInRegion(buffer, dirty_region_);
    if (body_present_) body_.PaintInRegion(buffer, dirty_region_);
    if (footer_present_) footer_.PaintInRegion(buffer, dirty_region_);
    // The DC holds its own copy of the clip region, so this one can be deleted before the DC is
    // restored.
    DropDirtyRegion();
    ::RestoreDC(buffer, saved);
    buffer_dirty_ = false;
  }
  if (back_buffer_ != nullptr) {
    // Only what the target can show: a child window painting the view behind itself, or a
    // partial update, clips to a small part of the buffer, and the whole blit costs as much as
    // the rest of a repaint.
    RECT shown = {0, 0, back_buffer_size_.cx, back_buffer_size_.cy};
    RECT clip;
    const int clipping = ::GetClipBox(target, &clip);
    if (clipping == NULLREGION) return;
    // If the clip box cannot be read, the whole buffer is copied. Otherwise a 400 by 300 buffer
    // and a clip from 350,0 to 500,100 leave a copy of 50 by 100 pixels at 350,0.
    if (clipping != ERROR && !::IntersectRect(&shown, &shown, &clip)) return;
    back_buffer_->CopyTo(target, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top);
  }
}

int CBkDialogView::HitTest(int x, int y) {
  if (const int hit = header_.ItemIdAtPoint(x, y, 0)) return hit;
  if (const int hit = body_.ItemIdAtPoint(x, y, 0)) return hit;
  return footer_.ItemIdAtPoint(x, y, 0);
}

CBkWindow* CBkDialogView::HeaderBackgroundAt(int x, int y) {
  CBkWindow* item = LookupItemByHandle(header_.ItemIdAtPoint(x, y, 0));
  return item != nullptr && StartsWindowDrag(item) ? item : nullptr;
}

void CBkDialogView::NotifyParent(UINT code) {
  // Sent rather than posted: the record lives in this stack frame and is gone once the call
  // returns.
  NMHDR header = {hwnd(), TOOLKIT_NOTIFY_ID, code};
  ::SendMessageW(::GetParent(hwnd()), WM_NOTIFY, TOOLKIT_NOTIFY_ID,
                 reinterpret_cast<LPARAM>(&header));
}

void CBkDialogView::SetTooltipText(const std::wstring& text) {
  if (tooltip_ == nullptr) return;
  TOOLINFOW tool = ViewTool(hwnd(), text.c_str());
  ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CBkDialogView::CreateTooltip() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  // TTS_ALWAYSTIP lets the tip show even while the dialog is not the active window.
  tooltip_ = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                               nullptr, nullptr);
  if (tooltip_ != nullptr) {
    TOOLINFOW tool = ViewTool(hwnd(), L"");
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(tooltip_, TTM_ACTIVATE, TRUE, 0);
  }
}

LRESULT CBkDialogView::OnRelayToTooltip(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // Made at the first mouse message: a tip shows only after the mouse moved over an item, and
  // the common controls then load after the view's first paint. Tried once: a view without a
  // tooltip works on without tips rather than trying again at every mouse move.
  if (!tooltip_tried_) {
    tooltip_tried_ = true;
    CreateTooltip();
  }
  // The tool is added without TTF_SUBCLASS, so the tooltip sees no mouse messages unless they are
  // relayed here.
  if (tooltip_ != nullptr) {
    MSG relayed = {hwnd(), msg, wparam, lparam, 0, {0, 0}};
    ::SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  }
  // Leaves the message unhandled, so it goes on to the mouse handlers further down the message
  // map.
  handled = FALSE;
  return 0;
}

LRESULT CBkDialogView::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  // The buffer's size is fixed when it is made, so each new size needs a new one. Its contents are
  // lost, and RelayoutView therefore asks for a full redraw.
  DeleteBackBuffer();
  RECT client;
  ::GetClientRect(hwnd(), &client);
  if (client.right != 0) {
    back_buffer_ = std::make_unique<kvw::MemoryDC>(nullptr, client.right, client.bottom);
    if (back_buffer_->HasBitmap()) {
      back_buffer_size_ = SIZE{client.right, client.bottom};
      ::PatBlt(back_buffer_->dc(), 0, 0, client.right, client.bottom, BLACKNESS);
    } else {
      back_buffer_.reset();
    }
    RelayoutView();
  }
  return 0;
}

LRESULT CBkDialogView::OnPaint(UINT msg, WPARAM wparam, LPARAM, BOOL&) {
  // WM_PRINT brings the DC to draw into, so BeginPaint, which belongs to WM_PAINT, is left out.
  if (msg == WM_PRINT) {
    PaintView(reinterpret_cast<HDC>(wparam));
    return 0;
  }
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd(), &paint);
  PaintView(dc);
  ::EndPaint(hwnd(), &paint);
  return 0;
}

// Reports the background as erased: the back buffer covers the client area, and erasing first
// would only flicker.
LRESULT CBkDialogView::OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

LRESULT CBkDialogView::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  DeleteBackBuffer();
  return 0;
}

LRESULT CBkDialogView::OnMouseMove(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  // Leave tracking ends with each WM_MOUSELEAVE and must be asked for again, so a clear flag also
  // marks the mouse's entry into the view.
  if (!tracking_leave_) {
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd(), 0};
    tracking_leave_ = ::TrackMouseEvent(&track) != FALSE;
    NotifyParent(TKN_MOUSEENTER);
  }
  const POINT point = PointFromLParam(lparam);
  const int hit = HitTest(point.x, point.y);
  CBkWindow* item = LookupItemByHandle(hit);
  // Over a spot without an item, the last item stays hovered until another one is reached or the
  // mouse leaves the view.
  if (item == nullptr) return 0;
  const bool disabled = item->IsItemDisabled(true);
  if (!disabled) SendItemMessage(item, WM_MOUSEMOVE, wparam, lparam);
  if (hit == hover_item_) return 0;
  if (CBkWindow* previous = LookupItemByHandle(hover_item_);
      previous != nullptr && !previous->IsItemDisabled(true)) {
    SetItemStateAndRedraw(previous, 0, ITEM_STATE_HOVER);
    SendItemMessage(previous, WM_MOUSELEAVE, 0, 0);
  }
  // A disabled item gets no hover state but still becomes the hover item, so its tip is set and
  // the item before it is left just once.
  if (!disabled) SetItemStateAndRedraw(item, ITEM_STATE_HOVER, 0);
  hover_item_ = hit;
  SetTooltipText(item->tip());
  return 0;
}

LRESULT CBkDialogView::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  tracking_leave_ = false;
  if (CBkWindow* hovered = LookupItemByHandle(hover_item_)) {
    SetItemStateAndRedraw(hovered, 0, ITEM_STATE_HOVER);
    SendItemMessage(hovered, WM_MOUSELEAVE, 0, 0);
  }
  hover_item_ = 0;
  if (CBkWindow* pushed = LookupItemByHandle(pushed_item_)) {
    SetItemStateAndRedraw(pushed, 0, ITEM_STATE_PUSHED);
  }
  // With the pushed item forgotten, a button release that comes later makes no click.
  pushed_item_ = 0;
  NotifyParent(TKN_MOUSELEAVE);
  return 0;
}

LRESULT CBkDialogView::OnLButtonDown(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  const POINT point = PointFromLParam(lparam);
  const int header_hit = header_.ItemIdAtPoint(point.x, point.y, 0);
  if (CBkWindow* header_item = LookupItemByHandle(header_hit);
      header_item != nullptr && StartsWindowDrag(header_item)) {
    HWND parent = ::GetParent(hwnd());
    // A maximised or minimised parent is not moved, but the press ends here all the same.
    if (!::IsIconic(parent) && !::IsZoomed(parent)) {
      ::SendMessageW(parent, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    }
    return 0;
  }
  int hit = header_hit;
  if (hit == 0) hit = body_.ItemIdAtPoint(point.x, point.y, 0);
  if (hit == 0) hit = footer_.ItemIdAtPoint(point.x, point.y, 0);
  CBkWindow* item = LookupItemByHandle(hit);
  if (item == nullptr || item->IsItemDisabled(true) || captured_) return 0;
  ::SetCapture(hwnd());
  captured_ = true;
  // Setting the hover item too lets a press and release without any mouse move between them pass
  // the comparison in OnLButtonUp.
  hover_item_ = pushed_item_ = hit;
  SetItemStateAndRedraw(item, ITEM_STATE_PUSHED, 0);
  SendItemMessage(item, WM_LBUTTONDOWN, wparam, lparam);
  return 0;
}

LRESULT CBkDialogView::OnLButtonUp(UINT, WPARAM wparam, LPARAM lparam, BOOL&) {
  if (captured_) {
    // Cleared first, so that messages sent while the capture is released already find the flag
    // down.
    captured_ = false;
    ::ReleaseCapture();
  }
  int clicked_id = 0;
  const char* clicked_tag = nullptr;
  if (CBkWindow* pushed = LookupItemByHandle(pushed_item_)) {
    SetItemStateAndRedraw(pushed, 0, ITEM_STATE_PUSHED);
    // Releasing over another item cancels the click, though the pushed state is removed either
    // way.
    if (pushed_item_ == hover_item_) {
      SendItemMessage(pushed, WM_LBUTTONUP, wparam, lparam);
      // A link target takes precedence over the id: the item opens it and the parent gets no
      // click. An item with neither reports nothing.
      if (!pushed->href().empty()) {
        OpenLinkTarget(pushed->href());
      } else if (pushed->id() != 0) {
        clicked_id = pushed->id();
        clicked_tag = pushed->TagName();
      }
    }
  }
  pushed_item_ = 0;
  // The parent is told last, once the pushed item is cleared, so a handler that loads another
  // layout does not interrupt a half-finished click.
  if (clicked_id != 0) {
    BkNotifyItemClick record = {};
    record.hdr = NMHDR{hwnd(), TOOLKIT_NOTIFY_ID, TKN_ITEMCLICK};
    record.item_id = clicked_id;
    record.tag_name = clicked_tag;
    ::SendMessageW(::GetParent(hwnd()), WM_NOTIFY, TOOLKIT_NOTIFY_ID,
                   reinterpret_cast<LPARAM>(&record));
  }
  return 0;
}

LRESULT CBkDialogView::OnLButtonDoubleClick(UINT, WPARAM, LPARAM lparam, BOOL&) {
  const POINT point = PointFromLParam(lparam);
  if (HeaderBackgroundAt(point.x, point.y) == nullptr || !maximisable_) return 0;
  // Switches between maximised and restored, with HTCAPTION in the low bits as for a double click
  // on a title bar.
  HWND parent = ::GetParent(hwnd());
  ::SendMessageW(parent, WM_SYSCOMMAND,
                 ::IsZoomed(parent) ? (SC_RESTORE | HTCAPTION) : (SC_MAXIMIZE | HTCAPTION), 0);
  return 0;
}

LRESULT CBkDialogView::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  CBkWindow* hovered = LookupItemByHandle(hover_item_);
  if (hovered != nullptr && !hovered->IsItemDisabled(true)) hovered->ApplyCursor();
  else ::SetCursor(::LoadCursorW(nullptr, kArrowCursor));
  // A nonzero result ends the cursor handling, so default processing does not put the class cursor
  // back.
  return 1;
}

// Taking the message keeps default processing from passing the wheel on to the parent.
LRESULT CBkDialogView::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CBkDialogView::OnNotify(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
  if (header->code == TKN_REPAINT) {
    InvalidateViewRect(reinterpret_cast<const BkNotifyRepaint*>(lparam)->rect);
    return 0;
  }
  // Custom draw goes back to the control that sent it, and that control's answer is returned as
  // the result.
  if (header->code == UINT(NM_CUSTOMDRAW)) {
    return kvw::ReflectNotifications(hwnd(), msg, wparam, lparam, handled);
  }
  return ForwardToParent(msg, wparam, lparam, handled);
}

LRESULT CBkDialogView::ForwardToParent(UINT msg, WPARAM wparam, LPARAM lparam, BOOL&) {
  return ::SendMessageW(::GetParent(hwnd()), msg, wparam, lparam);
}

LRESULT CBkDialogView::ReflectRest(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  const LRESULT result = kvw::ReflectNotifications(hwnd(), msg, wparam, lparam, handled);
  // A zero result to a colour message means no brush was supplied. Marking it unhandled lets
  // default processing provide one.
  if (handled && result == 0 && msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
    handled = FALSE;
  }
  return result;
}
