#pragma once
// "png": a PNG image from the PNG pool, optionally a strip of state images.
#include "toolkit/gdiplus_api.h"
#include "toolkit/skins/skin_base.h"

class CBkPngSkin : public CBkSkinBase {
  BK_DECLARE_TAG("png")

 public:
  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void DrawSkin(HDC dc, const RECT& rect, int state) override;
  SIZE SkinSize() const override;
  bool IsStateless() const override { return sub_width == 0; }

  int src = 0;
  int sub_width = 0;

 private:
  // The pooled image of the src the skin was loaded with, decoded when the skin is first drawn:
  // the skins of pages that are not shown yet cost nothing at start-up.
  Gdiplus::Image* Image() const;
  // The image's size: until it is decoded, the size its PNG header declares.
  SIZE ImageSize() const;

  int loaded_src_ = 0;
  mutable bool looked_up_ = false;
  mutable Gdiplus::Image* image_ = nullptr;  // owned by BkPngPool
};
