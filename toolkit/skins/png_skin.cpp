/*
 * Draws a PNG image, or one sub-image of a horizontal strip, at its natural size. LoadFromXml only
 * records the resource id; the first DrawSkin fetches the image through Image() and remembers the
 * answer, while SkinSize works before that without forcing a decode.
 */
#include "toolkit/skins/png_skin.h"

#include "toolkit/resources/color_parse.h"
#include "toolkit/skins/image_pools.h"

bool CBkPngSkin::LoadFromXml(const TiXmlElement* element) {
  const bool loaded = CBkSkinBase::LoadFromXml(element);
  // Drawing uses this copy, so a src applied later takes effect only at the next LoadFromXml,
  // whereas sub_width acts at once.
  loaded_src_ = src;
  looked_up_ = false;
  image_ = nullptr;
  // GDI+ starts with the skins even though the image waits: item text is drawn with it.
  if (src != 0) StartImagePools();
  return loaded;
}

Gdiplus::Image* CBkPngSkin::Image() const {
  if (!looked_up_) {
    // Set before the lookup so that a failure is remembered too; otherwise a missing image would
    // be looked for again at each paint.
    looked_up_ = true;
    if (loaded_src_ != 0) image_ = GetPngImage(loaded_src_);
  }
  return image_;
}

SIZE CBkPngSkin::ImageSize() const {
  if (!looked_up_) return loaded_src_ != 0 ? GetPngImageSize(loaded_src_) : SIZE{0, 0};
  if (image_ == nullptr) return SIZE{0, 0};
  return SIZE{LONG(image_->GetWidth()), LONG(image_->GetHeight())};
}

HRESULT CBkPngSkin::ApplyAttribute(const std::string& name, const std::string& value,
                                   bool loading) {
  const HRESULT base = CBkSkinBase::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name == "src") src = ParseDecimal(value);
  else if (name == "subwidth") sub_width = ParseDecimal(value);
  else return E_FAIL;
  return S_OK;
}

void CBkPngSkin::DrawSkin(HDC dc, const RECT& rect, int state) {
  Gdiplus::Image* image = Image();
  if (image == nullptr) return;
  Gdiplus::Graphics graphics(dc);
  const int height = int(image->GetHeight());
  // The state counts sub-images from the left: with a sub_width of 80, state 2 copies from x =
  // 160.
  if (sub_width != 0) {
    graphics.DrawImage(image, Gdiplus::Rect(rect.left, rect.top, sub_width, height),
                       sub_width * state, 0, sub_width, height, Gdiplus::UnitPixel);
  } else {
    // Giving the size in pixels keeps GDI+ from scaling the image by its stored resolution.
    graphics.DrawImage(image, Gdiplus::Rect(rect.left, rect.top, int(image->GetWidth()), height));
  }
}

SIZE CBkPngSkin::SkinSize() const {
  const SIZE image = ImageSize();
  // A missing image has no size, even when sub_width is set.
  if (image.cx == 0 && image.cy == 0) return image;
  return SIZE{sub_width != 0 ? sub_width : image.cx, image.cy};
}
