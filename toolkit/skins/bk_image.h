#pragma once
// CBkImage: a pooled bitmap strip of equal-width sub-images, drawn by copying, through a mask
// colour or with its own alpha channel.
#include <windows.h>

#include <string>

enum class ImageDrawMode { kCopy = 0, kMask = 1, kAlpha = 2 };

class CBkImage {
 public:
  HBITMAP bitmap = nullptr;  // owned by BkBmpPool
  int sub_width = 0;
  ImageDrawMode mode = ImageDrawMode::kCopy;
  COLORREF mask_color = 0xFF00FF;

  SIZE BitmapSize() const;
  // The state's sub-image (the state word is the index), or the whole strip for
  // kWholeImageState, at its natural size at (x, y).
  bool DrawImageState(HDC dc, int x, int y, int state) const;
  // Unscaled copy of w x h from (sx, sy); a sub-image state moves the source right.
  void BlitPart(HDC dc, int x, int y, int w, int h, int sx, int sy, int state) const;
  // Copy of sw x sh from (sx, sy) stretched over dest.
  void StretchPart(HDC dc, const RECT& dest, int sx, int sy, int sw, int sh, int state) const;

  // Copies (or stretches) the source area onto the destination, leaving the destination
  // unchanged where the source has the mask colour.
  static void MaskBlt(HDC dest, const RECT& dest_rect, HBITMAP source, const RECT& source_rect,
                      COLORREF mask_color);
  // Blends a 32-bit bitmap with straight alpha in its fourth byte over the destination; other
  // bitmaps draw nothing.
  static bool AlphaBlendBitmap(HDC dest, int x, int y, int width, int height, HBITMAP source,
                               int sx, int sy);

 private:
  int SourceX(int sx, int state) const;
};
