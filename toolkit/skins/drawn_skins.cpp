/*
 * Paints skins from colours alone: a button with a gradient face and border, and a gradient band.
 * Attributes fill in the colours and sizes, with the base class tried first. Drawing goes from
 * back to front, starting with a solid fill of the whole rectangle, so later steps may cover less
 * than all of it.
 */
#include "toolkit/skins/drawn_skins.h"

#include "toolkit/resources/color_parse.h"
#include "toolkit/skins/gradient_fill.h"
#include "toolkit/skins/item_states.h"

namespace {

void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

}  // namespace

HRESULT CBkSkinButton::ApplyAttribute(const std::string& name, const std::string& value,
                                      bool loading) {
  const HRESULT base = CBkSkinBase::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  // The table points at this object's own members, so it is built for each call and cannot be
  // static.
  const struct {
    const char* name;
    COLORREF* colour;
  } kColours[] = {{"bg", &bg},
                  {"border", &border},
                  {"bgup", &bgup},
                  {"bguphover", &bguphover},
                  {"bguppush", &bguppush},
                  {"bgdown", &bgdown},
                  {"bgdownhover", &bgdownhover},
                  {"bgdownpush", &bgdownpush}};
  for (const auto& entry : kColours) {
    if (name == entry.name) {
      *entry.colour = ParseColor(value);
      return S_OK;
    }
  }
  return E_FAIL;
}

void CBkSkinButton::DrawSkin(HDC dc, const RECT& rect, int state) {
  FillWith(dc, rect, bg);
  // A disabled button shows the plain background inside its border, without a gradient.
  if (!(state & ITEM_STATE_DISABLED)) {
    // The face is two pixels smaller on each side, which leaves a ring of background between it
    // and the one-pixel border.
    RECT face = rect;
    ::InflateRect(&face, -2, -2);
    // Pushed is tested first, so it wins when the hover bit is set too.
    if (state & ITEM_STATE_PUSHED) GradientFillV(dc, face, bguppush, bgdownpush);
    else if (state & ITEM_STATE_HOVER) GradientFillV(dc, face, bguphover, bgdownhover);
    else GradientFillV(dc, face, bgup, bgdown);
  }
  HPEN pen = ::CreatePen(PS_SOLID, 1, border);
  HGDIOBJ old_pen = ::SelectObject(dc, pen);
  // Rectangle also fills with the current brush; the null brush keeps the face just drawn.
  HGDIOBJ old_brush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  ::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
  ::SelectObject(dc, old_brush);
  ::SelectObject(dc, old_pen);
  ::DeleteObject(pen);
}

HRESULT CBkSkinGradation::ApplyAttribute(const std::string& name, const std::string& value,
                                         bool loading) {
  const HRESULT base = CBkSkinBase::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "from") {
    from = ParseColor(value);
  } else if (name == "to") {
    to = ParseColor(value);
  } else if (name == "direction") {
    if (value == "horz") vertical = false;
    else if (value == "vert") vertical = true;
    else return E_FAIL;
  } else if (name == "size") {
    size = ParseDecimal(value);
  } else {
    return E_FAIL;
  }
  return S_OK;
}

void CBkSkinGradation::DrawSkin(HDC dc, const RECT& rect, int) {
  // What the band does not reach stays in this colour: with a band of 30 in a rectangle from 10 to
  // 100, the rows from 40 on.
  FillWith(dc, rect, to);
  // The band may be longer than the rectangle, so drawing is clipped; RestoreDC brings back the
  // caller's clip region.
  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
  RECT band = rect;
  if (vertical) {
    // A size of 0 or less leaves the band covering the whole rectangle.
    if (size > 0) band.bottom = band.top + size;
    GradientFillV(dc, band, from, to);
  } else {
    if (size > 0) band.right = band.left + size;
    GradientFillH(dc, band, from, to);
  }
  ::RestoreDC(dc, saved);
}
