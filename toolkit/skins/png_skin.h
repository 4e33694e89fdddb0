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

  Gdiplus::Image* image = nullptr;  // owned by BkPngPool
  int src = 0;
  int sub_width = 0;
};
