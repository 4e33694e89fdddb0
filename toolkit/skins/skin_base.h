#pragma once
// CBkSkinBase: a named, reusable way of drawing a rectangle in an item's state.
#include <windows.h>

#include "toolkit/style/bk_object.h"

// Draw the whole image rather than one state's sub-image.
constexpr int kWholeImageState = -1;

class CBkSkinBase : public CBkObject {
 public:
  // state: the drawing item's whole item state word, or kWholeImageState.
  virtual void DrawSkin(HDC dc, const RECT& rect, int state) = 0;
  virtual SIZE SkinSize() const { return SIZE{0, 0}; }
  virtual bool IsStateless() const { return true; }
};
