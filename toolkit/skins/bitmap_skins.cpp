/*
 * Sets up bitmap skins from name and value pairs and paints them into a rectangle. CBkImageSkin
 * parses the image attributes into a CBkImage; the frame and the horizontal stretch hold such a
 * skin, offer it each attribute first and then use its image for their own layout. Drawing copies
 * the fixed parts at natural size and stretches a one-pixel row or column between them. Without a
 * bitmap, nothing is drawn.
 */
#include "toolkit/skins/bitmap_skins.h"

#include "toolkit/resources/color_parse.h"
#include "toolkit/skins/image_pools.h"
#include "toolkit/skins/item_states.h"

HRESULT CBkImageSkin::ApplyAttribute(const std::string& name, const std::string& value,
                                     bool loading) {
  const HRESULT base = CBkSkinBase::ApplyAttribute(name, value, loading);
  // Names the base class accepts end here; the rest are tried below, and an unknown name or mode
  // word gives E_FAIL.
  if (SUCCEEDED(base)) return base;
  if (name == "src") {
    image.bitmap = GetBitmap(ParseDecimal(value));
  } else if (name == "mode") {
    if (value == "none") image.mode = ImageDrawMode::kCopy;
    else if (value == "mask") image.mode = ImageDrawMode::kMask;
    else if (value == "alpha") image.mode = ImageDrawMode::kAlpha;
    else return E_FAIL;
  } else if (name == "maskcolor") {
    image.mask_color = ParseColor(value);
  } else if (name == "subwidth") {
    image.sub_width = ParseDecimal(value);
  } else {
    return E_FAIL;
  }
  return S_OK;
}

void CBkImageSkin::DrawSkin(HDC dc, const RECT& rect, int state) {
  image.DrawImageState(dc, rect.left, rect.top, state);
}

SIZE CBkImageSkin::SkinSize() const {
  if (image.bitmap == nullptr) return SIZE{0, 0};
  const SIZE size = image.BitmapSize();
  // The width is that of one sub-image when the strip is divided, otherwise of the whole bitmap.
  return SIZE{image.sub_width != 0 ? image.sub_width : size.cx, size.cy};
}

HRESULT CBkSkinImgFrame::ApplyAttribute(const std::string& name, const std::string& value,
                                        bool loading) {
  // The inner skin also fails on names it does not know, which is what lets the frame's own names
  // be reached.
  const HRESULT base = strip.ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "crbg") {
    crbg = ParseColor(value);
  } else if (name == "left") {
    left = ParseDecimal(value);
  } else if (name == "top") {
    top = ParseDecimal(value);
  } else if (name == "part") {
    // A word leaves out the edges where pieces of a larger frame meet: "top" has no bottom edge,
    // so stacked "top", "middle" and "bottom" pieces join without a line between them.
    static const struct {
      const char* word;
      unsigned edges;
    } kParts[] = {{"all", kTop | kBottom | kLeft | kRight}, {"top", kTop | kLeft | kRight},
                  {"middle", kLeft | kRight},                {"bottom", kBottom | kLeft | kRight},
                  {"left", kTop | kBottom | kLeft},          {"center", kTop | kBottom},
                  {"right", kTop | kBottom | kRight}};
    for (const auto& part : kParts) {
      if (value == part.word) {
        edges = part.edges;
        return S_OK;
      }
    }
    return E_FAIL;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

void CBkSkinImgFrame::DrawSkin(HDC dc, const RECT& rect, int) {
  const CBkImage& image = strip.image;
  if (image.bitmap == nullptr) return;
  const SIZE size = image.BitmapSize();
  const int W = size.cx, H = size.cy, l = left, t = top;
  const bool has_top = edges & kTop, has_bottom = edges & kBottom;
  const bool has_left = edges & kLeft, has_right = edges & kRight;
  // Row t and column l are the stretchable ones, so the far edges have what remains after them. A
  // 9 x 9 bitmap with left and top 4 gives d = e = 4, and a 100 x 50 rectangle at the origin gets
  // the interior (4, 4, 96, 46). An edge that is not drawn takes no room, and the interior reaches
  // the rectangle's border there.
  const int d = has_bottom ? H - t - 1 : 0;
  const int e = has_right ? W - l - 1 : 0;
  const RECT inner = {rect.left + (has_left ? l : 0), rect.top + (has_top ? t : 0),
                      rect.right - e, rect.bottom - d};
  const int inner_width = inner.right - inner.left, inner_height = inner.bottom - inner.top;
  // The frame ignores the state: the source never moves.
  constexpr int kState = kWholeImageState;

  // A corner needs both of its edges; it is copied unscaled so that its shape is kept.
  if (has_top && has_left) image.BlitPart(dc, rect.left, rect.top, l, t, 0, 0, kState);
  if (has_top && has_right) image.BlitPart(dc, inner.right, rect.top, W - l - 1, t, l + 1, 0, kState);
  if (has_bottom && has_left) image.BlitPart(dc, rect.left, inner.bottom, l, t, 0, t + 1, kState);
  if (has_bottom && has_right) {
    image.BlitPart(dc, inner.right, inner.bottom, W - l - 1, t, l + 1, t + 1, kState);
  }
  if (has_top) {
    // Column l of the bitmap's top rows is repeated across the whole interior width.
    image.StretchPart(dc, RECT{inner.left, rect.top, inner.left + inner_width, rect.top + t}, l, 0,
                      1, t, kState);
  }
  if (has_left) {
    image.StretchPart(dc, RECT{rect.left, inner.top, rect.left + l, inner.top + inner_height}, 0,
                      t, l, 1, kState);
  }
  if (has_bottom) {
    image.StretchPart(dc, RECT{inner.left, inner.bottom, inner.right, inner.bottom + d}, l, t + 1,
                      1, d, kState);
  }
  if (has_right) {
    image.StretchPart(dc, RECT{inner.right, inner.top, inner.right + e, inner.bottom}, l + 1, t, e,
                      1, kState);
  }
  // COLORREF(-1) means no fill, which leaves the destination visible inside the frame.
  if (crbg != COLORREF(-1)) {
    HBRUSH brush = ::CreateSolidBrush(crbg);
    ::FillRect(dc, &inner, brush);
    ::DeleteObject(brush);
  }
}

HRESULT CBkSkinImgHorzExtend::ApplyAttribute(const std::string& name, const std::string& value,
                                             bool loading) {
  const HRESULT base = strip.ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name != "left") return E_FAIL;
  left = ParseDecimal(value);
  return S_OK;
}

void CBkSkinImgHorzExtend::DrawSkin(HDC dc, const RECT& rect, int state) {
  const CBkImage& image = strip.image;
  if (image.bitmap == nullptr) return;
  // State bits are turned into a sub-image index with disabled before pushed before hover, so a
  // pushed item under the mouse uses index 2. The whole-image value is passed through unchanged.
  int index = kWholeImageState;
  if (state != kWholeImageState) {
    if (state & ITEM_STATE_DISABLED) index = 3;
    else if (state & ITEM_STATE_PUSHED) index = 2;
    else if (state & ITEM_STATE_HOVER) index = 1;
    else index = 0;
  }
  const SIZE size = image.BitmapSize();
  int W = size.cx;
  const int H = size.cy, l = left;
  RECT area = rect;
  // A rectangle narrower than the bitmap is drawn at the bitmap's width.
  if (area.right - area.left < W) area.right = area.left + W;
  // With a divided strip, the parts are measured within one sub-image; BlitPart and StretchPart
  // add the state's offset.
  if (image.sub_width > 0) W = image.sub_width;

  image.BlitPart(dc, area.left, area.top, l, H, 0, 0, index);
  // The right part ends at area.right. With W = 21, l = 10 and an area from 0 to 100, the left
  // part covers 0 to 10, the right part 90 to 100, and column 10 is stretched over 10 to 90.
  image.BlitPart(dc, area.right + l - W + 1, area.top, W - l - 1, H, l + 1, 0, index);
  const RECT middle = {area.left + l, area.top, area.left + l + (area.right - area.left) - W + 1,
                       area.top + H};
  image.StretchPart(dc, middle, l, 0, 1, H, index);
}

SIZE CBkSkinImgHorzExtend::SkinSize() const {
  // Only the height is fixed by the bitmap; the width is reported as 0 because drawing stretches
  // to the rectangle.
  return SIZE{0, strip.image.bitmap != nullptr ? strip.image.BitmapSize().cy : 0};
}
