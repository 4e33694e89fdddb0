/*
 * Declares skins that share one way of holding an image: CBkImageSkin owns the CBkImage settings,
 * and the other two contain a CBkImageSkin that parses those settings for them. Attributes must be
 * applied before drawing has anything to show.
 */
#pragma once
// Skins drawn from pooled bitmaps: a state strip ("imglst"), a nine-part frame ("imgframe") and a
// three-part horizontal stretch ("imghorzex").
#include "toolkit/skins/bk_image.h"
#include "toolkit/skins/skin_base.h"

class CBkImageSkin : public CBkSkinBase {
  BK_DECLARE_TAG("imglst")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void DrawSkin(HDC dc, const RECT& rect, int state) override;
  SIZE SkinSize() const override;
  // Without a sub-image width, there is no sub-image for a state to select.
  bool IsStateless() const override { return image.sub_width == 0; }

  CBkImage image;
};

class CBkSkinImgFrame : public CBkSkinBase {
  BK_DECLARE_TAG("imgframe")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void DrawSkin(HDC dc, const RECT& rect, int state) override;
  bool IsStateless() const override { return strip.IsStateless(); }

  // Edges drawn, by the "part" word.
  enum Edge : unsigned { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };

  CBkImageSkin strip;
  // Index of the bitmap column that is stretched; the columns before it form the left edge.
  int left = 0;
  int top = 0;
  // COLORREF(-1) leaves the interior unfilled.
  COLORREF crbg = COLORREF(-1);
  unsigned edges = kTop | kBottom | kLeft | kRight;
};

class CBkSkinImgHorzExtend : public CBkSkinBase {
  BK_DECLARE_TAG("imghorzex")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void DrawSkin(HDC dc, const RECT& rect, int state) override;
  SIZE SkinSize() const override;
  bool IsStateless() const override { return strip.IsStateless(); }

  CBkImageSkin strip;
  // Width of the unscaled left part, and the index of the column stretched behind it.
  int left = 0;
};
