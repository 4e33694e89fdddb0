/*
 * Neither class overrides SkinSize, so both report the base's 0 x 0 and an item's rectangle
 * decides how much is painted.
 */
#pragma once
// Skins drawn with GDI alone: a push-button face ("button") and a two-colour gradient
// ("gradation").
#include "toolkit/skins/skin_base.h"

class CBkSkinButton : public CBkSkinBase {
  BK_DECLARE_TAG("button")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void DrawSkin(HDC dc, const RECT& rect, int state) override;
  // The face changes with hover, push and disabled, so the base's default of true would not hold.
  bool IsStateless() const override { return false; }

  // COLORREF keeps red in the low byte; greys read the same both ways, but a coloured default must
  // be written 0xBBGGRR.
  COLORREF bg = 0xEEEEEE;
  COLORREF border = 0x707070;
  COLORREF bgup = 0xEEEEEE;
  COLORREF bguphover = 0xEEEEEE;
  COLORREF bguppush = 0xCECECE;
  COLORREF bgdown = 0xD6D6D6;
  COLORREF bgdownhover = 0xE0E0E0;
  COLORREF bgdownpush = 0xC0C0C0;
};

class CBkSkinGradation : public CBkSkinBase {
  BK_DECLARE_TAG("gradation")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void DrawSkin(HDC dc, const RECT& rect, int state) override;

  // COLORREF(-1) is 0xFFFFFFFF, which RGB() cannot produce, so an unset colour differs from any
  // real one.
  COLORREF from = COLORREF(-1);
  COLORREF to = COLORREF(-1);
  bool vertical = false;
  // Length of the gradient in pixels, the rest being filled with the end colour; 0 runs it over
  // the whole rectangle.
  int size = 0;
};
