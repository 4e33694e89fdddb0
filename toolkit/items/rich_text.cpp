/*
 * Draws a small markup of text, line breaks, font changes, colours and links, and reports clicks
 * on the links. A paint walks the element tree with a pen that carries the running position. The
 * first walk after a load or a change of position also measures the links into links_; later walks
 * pass over their text without drawing it. DrawLinks then draws them at the stored rectangles. The
 * mouse messages use the same rectangles, so no link can be hovered or clicked before the first
 * paint.
 */
#include "toolkit/items/rich_text.h"

#include <algorithm>
#include <cstring>

#include "toolkit/items/item_repaint.h"
#include "toolkit/notifications.h"
#include "toolkit/resources/color_parse.h"
#include "toolkit/resources/utf8.h"
#include "toolkit/style/font_pool.h"

namespace {

// Ignores case, so "BR" is "br" too; a null name matches nothing.
bool NameIs(const char* name, const char* expected) {
  return name != nullptr && ::lstrcmpiA(name, expected) == 0;
}

}  // namespace

bool CBkRichText::LoadFromXml(const TiXmlElement* element) {
  if (!CBkWindow::LoadFromXml(element)) return false;
  ForgetLayout();
  // A private copy, because every paint walks the markup again, long after loading.
  markup_.reset(static_cast<TiXmlElement*>(element->Clone()));
  return true;
}

HRESULT CBkRichText::ApplyAttribute(const std::string& name, const std::string& value,
                                    bool loading) {
  const HRESULT base = CBkWindow::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "defaultfont") default_flags_ = WORD(ParseHex(value, -1));
  else if (name == "linkclass") link_style_ = GetStyleByName(value);
  else return E_FAIL;
  return S_OK;
}

// hovered_ and pressed_ are indexes into links_, so they must be reset with it; an old index would
// reach past the emptied list.
void CBkRichText::ForgetLayout() {
  links_.clear();
  laid_out_ = false;
  hovered_ = -1;
  pressed_ = -1;
}

void CBkRichText::ApplyCursor() {
  ::SetCursor(::LoadCursorW(nullptr, hovered_ != -1 ? kHandCursor : kArrowCursor));
}

// The step is the style's line spacing, whatever the font's height.
void CBkRichText::NewLine(Pen& pen) const {
  pen.at.x = pen.area.left;
  pen.at.y += style().line_spacing;
}

void CBkRichText::Paint(HDC dc) {
  if (!markup_) return;
  const HGDIOBJ old_font = ::SelectObject(dc, GetFontByFlags(default_flags_));
  Pen pen{dc,
          RECT{rect().left + style().x_margin, rect().top + style().y_margin,
               rect().right - style().x_margin, rect().bottom - style().y_margin},
          POINT{0, 0}, false};
  pen.at = POINT{pen.area.left, pen.area.top};
  // The matching RestoreDC undoes the clip as well as the font and colour that DrawLinks leaves
  // selected.
  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, pen.area.left, pen.area.top, pen.area.right, pen.area.bottom);
  WalkElement(pen, markup_.get(), default_flags_);
  DrawLinks(dc);
  ::RestoreDC(dc, saved);
  ::SelectObject(dc, old_font);
  // Set only after the whole walk: WalkElement tests it at every link, and setting it sooner would
  // leave the later links unmeasured.
  laid_out_ = true;
}

void CBkRichText::WalkElement(Pen& pen, const TiXmlElement* element, WORD flags) {
  // The flags are passed by value, so an element's change reaches its children but not its
  // siblings. Starting from 0, "i" inside "b" gives 4 | 1 = 5, and the outer font returns when
  // each element ends.
  const WORD outer_flags = flags;
  const char* name = element->Value();
  bool restore_colour = false;
  COLORREF previous_colour = 0;
  const bool was_link_mode = pen.link_mode;
  if (NameIs(name, "br")) {
    NewLine(pen);
  } else if (NameIs(name, "b")) {
    flags |= 4;
  } else if (NameIs(name, "i")) {
    flags |= 1;
  } else if (NameIs(name, "u")) {
    flags |= 2;
  } else if (NameIs(name, "c")) {
    const char* colour = element->Attribute("color");
    previous_colour = ::SetTextColor(pen.dc, ParseColor(colour != nullptr ? colour : ""));
    // SetTextColor failed; black stands in, so that a real colour is put back at the end.
    if (previous_colour == CLR_INVALID) previous_colour = RGB(0, 0, 0);
    restore_colour = true;
  } else if (NameIs(name, "a")) {
    // On the first walk the link is measured as a whole and its children are not visited. Nothing
    // has been selected or changed yet, so returning here leaves nothing to restore.
    if (!laid_out_) {
      LayOutLink(pen, element);
      return;
    }
    // From here on the children only move the pen, because WalkText draws nothing in this mode.
    pen.link_mode = true;
  }
  ::SelectObject(pen.dc, GetFontByFlags(flags));
  for (const TiXmlNode* child = element->FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    if (const TiXmlElement* inner = child->ToElement()) WalkElement(pen, inner, flags);
    else if (const TiXmlText* text = child->ToText()) WalkText(pen, Utf8ToWide(text->Value()));
  }
  ::SelectObject(pen.dc, GetFontByFlags(outer_flags));
  // Returns to the former mode rather than to false, so that text after a "b" inside a link still
  // counts as link text.
  pen.link_mode = was_link_mode;
  if (restore_colour) ::SetTextColor(pen.dc, previous_colour);
}

// Breaks the text wherever the width runs out, between any two characters and not just at spaces.
// Each turn takes what fits on the line and carries the rest to the next.
void CBkRichText::WalkText(Pen& pen, const std::wstring& text) {
  size_t start = 0;
  SIZE piece = {0, 0};
  while (start < text.size()) {
    // The spacing added after a run can leave the pen beyond the right edge, which would make the
    // room negative.
    const int room = std::max<int>(0, pen.area.right - pen.at.x);
    const int remaining = int(text.size() - start);
    int fitted = 0;
    ::GetTextExtentExPointW(pen.dc, text.c_str() + start, remaining, room, &fitted, nullptr,
                            &piece);
    fitted = std::clamp(fitted, 0, remaining);
    // A line always takes at least one character, so a character wider than the whole area
    // still moves the run on.
    if (fitted == 0 && pen.at.x <= pen.area.left) fitted = 1;
    ::GetTextExtentPoint32W(pen.dc, text.c_str() + start, fitted, &piece);
    if (fitted > 0 && !pen.link_mode) {
      ::TextOutW(pen.dc, pen.at.x, pen.at.y, text.c_str() + start, fitted);
    }
    // When nothing fits in the middle of a line this adds 0, and the same text is tried again on a
    // new line. There at least one character is taken, so the loop ends.
    start += size_t(fitted);
    if (start >= text.size()) break;
    NewLine(pen);
  }
  // The piece was measured again for the fitted characters, because the first call gives the
  // extent of the whole remaining text. Here it is the width of the last line's part, or 0 for an
  // empty text.
  pen.at.x += piece.cx + style().spacing;
}

void CBkRichText::LayOutLink(Pen& pen, const TiXmlElement* element) {
  RichTextLink link;
  link.text = Utf8ToWide(element->GetText());
  const HGDIOBJ previous =
      link_style_.font != nullptr ? ::SelectObject(pen.dc, link_style_.font) : nullptr;
  SIZE size = {0, 0};
  ::GetTextExtentPoint32W(pen.dc, link.text.c_str(), int(link.text.size()), &size);
  // The surrounding font must be back before the walk goes on, or the text after the link would be
  // measured and drawn in the link's font.
  if (previous != nullptr) ::SelectObject(pen.dc, previous);
  // Unlike plain text, a link is not split: with the right edge at 200, the pen at 150 and a width
  // of 60, it moves to the next line as a whole.
  if (pen.at.x + size.cx > pen.area.right) NewLine(pen);
  link.rect = RECT{pen.at.x, pen.at.y, pen.at.x + size.cx, pen.at.y + size.cy};
  pen.at.x = link.rect.right + style().spacing;
  const char* id = element->Attribute("id");
  // A link without an id reports 0.
  link.id = id != nullptr ? ParseDecimal(id) : 0;
  links_.push_back(std::move(link));
}

void CBkRichText::DrawLinks(HDC dc) {
  HFONT font = link_style_.font;
  if (font != nullptr) ::SelectObject(dc, font);
  COLORREF colour = IsItemDisabled(true) ? link_style_.crdisabled : link_style_.crtext;
  // Without a colour in the style, the links take the one already set in the DC.
  if (colour != kNoColor) ::SetTextColor(dc, colour);
  for (int i = 0; i < int(links_.size()); ++i) {
    const RichTextLink& link = links_[size_t(i)];
    const bool hovered = i == hovered_;
    if (hovered) {
      if (link_style_.hover_font != nullptr) ::SelectObject(dc, link_style_.hover_font);
      if (link_style_.crhover != kNoColor) ::SetTextColor(dc, link_style_.crhover);
    }
    ::TextOutW(dc, link.rect.left, link.rect.top, link.text.c_str(), int(link.text.size()));
    if (hovered) {
      if (font != nullptr) ::SelectObject(dc, font);
      if (colour != kNoColor) ::SetTextColor(dc, colour);
    }
  }
}

// Asks for a repaint of the link left and the link entered, and of nothing when the link is the
// same, as on most moves within one. The index must be -1 or valid in links_.
void CBkRichText::SetHoveredLink(int index) {
  if (index == hovered_) return;
  if (hovered_ != -1) RequestRectRepaint(this, links_[size_t(hovered_)].rect);
  if (index != -1) RequestRectRepaint(this, links_[size_t(index)].rect);
  hovered_ = index;
}

bool CBkRichText::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      Paint(reinterpret_cast<HDC>(wparam));
      return true;
    case WM_WINDOWPOSCHANGED:
      OnItemWindowPosChanged(*reinterpret_cast<const WINDOWPOS*>(lparam));
      // The stored rectangles belong to the old place. The next paint measures them anew, and
      // until then no link is found under the mouse.
      ForgetLayout();
      return true;
    case WM_MOUSEMOVE: {
      const POINT point = PointFromLParam(lparam);
      int found = -1;
      // Stops at the first link that holds the point. PtInRect leaves out the right and bottom
      // edges.
      for (int i = 0; i < int(links_.size()) && found == -1; ++i) {
        if (::PtInRect(&links_[size_t(i)].rect, point)) found = i;
      }
      SetHoveredLink(found);
      return true;
    }
    case WM_MOUSELEAVE:
      SetHoveredLink(-1);
      return true;
    case WM_LBUTTONDOWN:
      // Takes the link found by the last mouse move, or -1 when there was none; the position in
      // this message is not looked at.
      pressed_ = hovered_;
      return true;
    case WM_LBUTTONUP: {
      // Cleared at once, so one press gives at most one click. The click counts only when the
      // button is released over the link where it went down: pressed 0 and hovered 1 send nothing.
      const int pressed = pressed_;
      pressed_ = -1;
      HWND view = container_window();
      if (pressed == -1 || pressed != hovered_ || view == nullptr) return true;
      BkNotifyItemClick record = {};
      record.hdr.hwndFrom = view;
      record.hdr.idFrom = UINT_PTR(::GetDlgCtrlID(view));
      record.hdr.code = TKN_ITEMCLICK;
      record.item_id = links_[size_t(pressed)].id;
      record.tag_name = kTagName;
      ::SendMessageW(::GetParent(view), WM_NOTIFY, record.hdr.idFrom,
                     reinterpret_cast<LPARAM>(&record));
      return true;
    }
    default:
      return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
  }
}
