/*
 * Draws whole bitmaps, sub-images or parts of them onto a device context. The mode selects a plain
 * copy, MaskBlt, which builds a monochrome mask from one colour, or AlphaBlendBitmap, which mixes
 * pixels in memory and copies the result back. SourceX turns a state into a horizontal offset for
 * the part functions, while DrawImageState works out its own. The bitmap is only read, and the
 * pool remains its owner.
 */
#include "toolkit/skins/bk_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/skins/skin_base.h"
#include "toolkit/window/memory_dc.h"

namespace {

// Rows of a 32-bit top-down copy of the bitmap, or empty when it is not a 32-bit bitmap.
std::vector<uint8_t> Read32BitRows(HBITMAP bitmap, int& width, int& height) {
  BITMAP info = {};
  // Other depths have no fourth byte to serve as alpha, so they are refused before any pixels are
  // copied.
  if (!::GetObjectW(bitmap, sizeof(info), &info) || info.bmBitsPixel != 32) return {};
  width = info.bmWidth;
  height = std::abs(info.bmHeight);
  // The limit keeps the buffer at 1 GB at most (0x4000 x 0x4000 x 4), so the size product below
  // cannot overflow.
  if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) return {};
  BITMAPINFO header = {};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows, so row 0 in memory is the top of the image.
  header.bmiHeader.biHeight = -height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<uint8_t> rows(size_t(width) * height * 4);
  HDC screen = ::GetDC(nullptr);
  const int copied = ::GetDIBits(screen, bitmap, 0, UINT(height), rows.data(), &header,
                                 DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  // A partial copy is treated as a failure rather than blended with zeroed rows.
  if (copied != height) return {};
  return rows;
}

}  // namespace

SIZE CBkImage::BitmapSize() const {
  BITMAP info = {};
  if (bitmap == nullptr || !::GetObjectW(bitmap, sizeof(info), &info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, std::abs(info.bmHeight)};
}

int CBkImage::SourceX(int sx, int state) const {
  // With sub-images 20 wide, column 5 of state 2 is at 45. An undivided strip ignores the state.
  return state != kWholeImageState && sub_width != 0 ? sx + state * sub_width : sx;
}

bool CBkImage::DrawImageState(HDC dc, int x, int y, int state) const {
  // A state cannot be drawn from an undivided strip; the caller must pass kWholeImageState for
  // that.
  if (bitmap == nullptr || (sub_width == 0 && state != kWholeImageState)) return false;
  const SIZE size = BitmapSize();
  const int width = state == kWholeImageState ? size.cx : sub_width;
  const int sx = state == kWholeImageState ? 0 : state * sub_width;
  switch (mode) {
    case ImageDrawMode::kCopy: {
      kvw::MemoryDC source(dc, bitmap);
      return ::BitBlt(dc, x, y, width, size.cy, source, sx, 0, SRCCOPY) != FALSE;
    }
    case ImageDrawMode::kMask:
      MaskBlt(dc, RECT{x, y, x + width, y + size.cy}, bitmap, RECT{sx, 0, sx + width, size.cy},
              mask_color);
      return true;
    case ImageDrawMode::kAlpha:
      return AlphaBlendBitmap(dc, x, y, width, size.cy, bitmap, sx, 0);
  }
  return false;
}

void CBkImage::BlitPart(HDC dc, int x, int y, int w, int h, int sx, int sy, int state) const {
  const int from_x = SourceX(sx, state);
  if (mode == ImageDrawMode::kCopy) {
    kvw::MemoryDC source(dc, bitmap);
    ::BitBlt(dc, x, y, w, h, source, from_x, sy, SRCCOPY);
  } else if (mode == ImageDrawMode::kMask) {
    MaskBlt(dc, RECT{x, y, x + w, y + h}, bitmap, RECT{from_x, sy, from_x + w, sy + h},
            mask_color);
  }
}

void CBkImage::StretchPart(HDC dc, const RECT& dest, int sx, int sy, int sw, int sh,
                           int state) const {
  const int from_x = SourceX(sx, state);
  if (mode == ImageDrawMode::kCopy) {
    kvw::MemoryDC source(dc, bitmap);
    ::StretchBlt(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source,
                 from_x, sy, sw, sh, SRCCOPY);
  } else if (mode == ImageDrawMode::kMask) {
    // MaskBlt scales when the two rectangles differ in size, so stretching needs no separate path
    // here.
    MaskBlt(dc, dest, bitmap, RECT{from_x, sy, from_x + sw, sy + sh}, mask_color);
  }
}

void CBkImage::MaskBlt(HDC dest, const RECT& dest_rect, HBITMAP source, const RECT& source_rect,
                       COLORREF mask_color) {
  const int w = dest_rect.right - dest_rect.left, h = dest_rect.bottom - dest_rect.top;
  const int sw = source_rect.right - source_rect.left, sh = source_rect.bottom - source_rect.top;
  // Empty or inverted rectangles draw nothing, and no bitmaps are created for them.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;

  kvw::MemoryDC source_dc(dest, source);
  // The work is done on a copy already scaled to the destination size, so the mask made from it
  // matches pixel for pixel and the source bitmap stays untouched.
  kvw::MemoryDC colour(dest, w, h);
  if (w == sw && h == sh) {
    ::BitBlt(colour, 0, 0, w, h, source_dc, source_rect.left, source_rect.top, SRCCOPY);
  } else {
    ::StretchBlt(colour, 0, 0, w, h, source_dc, source_rect.left, source_rect.top, sw, sh,
                 SRCCOPY);
  }
  // Monochrome mask: white where the colour copy has the mask colour.
  HBITMAP mask_bitmap = ::CreateBitmap(w, h, 1, 1, nullptr);
  {
    // Copying colour to monochrome turns pixels of the background colour white and the others
    // black; copying back turns white into the background colour and black into the text colour.
    // Each step therefore depends on the colours set just before it. The block ends this DC's
    // lifetime before the mask is deleted, as GDI does not delete a bitmap still selected into a
    // DC.
    kvw::MemoryDC mask(dest, mask_bitmap);
    ::SetBkColor(colour, mask_color);
    ::BitBlt(mask, 0, 0, w, h, colour, 0, 0, SRCCOPY);
    // Blacken the mask colour's pixels in the colour copy.
    ::SetBkColor(colour, RGB(0, 0, 0));
    ::SetTextColor(colour, RGB(255, 255, 255));
    ::BitBlt(colour, 0, 0, w, h, mask, 0, 0, SRCAND);
    // Clear the opaque pixels of the destination, then lay the colour copy into them.
    const COLORREF old_bk = ::SetBkColor(dest, RGB(255, 255, 255));
    // A masked pixel is now ANDed with white and ORed with black, so the destination keeps its
    // value; an opaque one is ANDed with black and ORed with the source colour, so it takes that.
    // The caller's colours are put back afterwards.
    const COLORREF old_text = ::SetTextColor(dest, RGB(0, 0, 0));
    ::BitBlt(dest, dest_rect.left, dest_rect.top, w, h, mask, 0, 0, SRCAND);
    ::BitBlt(dest, dest_rect.left, dest_rect.top, w, h, colour, 0, 0, SRCPAINT);
    ::SetBkColor(dest, old_bk);
    ::SetTextColor(dest, old_text);
  }
  ::DeleteObject(mask_bitmap);
}

bool CBkImage::AlphaBlendBitmap(HDC dest, int x, int y, int width, int height, HBITMAP source,
                                int sx, int sy) {
  int source_width = 0, source_height = 0;
  // An empty result covers a bitmap that is not 32-bit as well as a failed read; both return false
  // with the destination unchanged.
  const std::vector<uint8_t> pixels = Read32BitRows(source, source_width, source_height);
  if (pixels.empty() || width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) {
    return false;
  }
  BITMAPINFO header = {};
  header.bmiHeader.biSize = sizeof(header.bmiHeader);
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = -height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  header.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP backdrop = ::CreateDIBSection(dest, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (backdrop == nullptr) return false;
  {
    kvw::MemoryDC copy(dest, backdrop);
    ::BitBlt(copy, 0, 0, width, height, dest, x, y, SRCCOPY);
    ::GdiFlush();
    // DIB rows are padded to four bytes: a width of 5 needs 15 bytes and gets 16. The flush above
    // completes the batched copy before the bits are accessed directly.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    auto* target = static_cast<uint8_t*>(bits);
    // Only pixels inside both the source rectangle and the bitmap are blended.
    for (int row = 0; row < height; ++row) {
      const int source_row = sy + row;
      if (source_row < 0 || source_row >= source_height) continue;
      for (int column = 0; column < width; ++column) {
        const int source_column = sx + column;
        // A skipped pixel keeps the backdrop taken from the destination, so the final copy leaves
        // it as it was.
        if (source_column < 0 || source_column >= source_width) continue;
        const uint8_t* s = &pixels[(size_t(source_row) * source_width + source_column) * 4];
        uint8_t* d = &target[size_t(row) * stride + size_t(column) * 3];
        const unsigned alpha = s[3];
        for (int channel = 0; channel < 3; ++channel) {
          // Source 200 with alpha 128 over 100 gives (25600 + 12700) / 255 = 150. Alpha 0 keeps
          // the backdrop and 255 replaces it. Both buffers store blue, green, red in that order,
          // so channels pair by index.
          d[channel] = uint8_t((s[channel] * alpha + d[channel] * (255 - alpha)) / 255);
        }
      }
    }
    ::BitBlt(dest, x, y, width, height, copy, 0, 0, SRCCOPY);
  }
  ::DeleteObject(backdrop);
  return true;
}
