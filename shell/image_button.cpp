/*
 * Paints a child-window button from a kept bitmap and turns raw mouse messages into hover, press
 * and release states. The first mouse move takes the capture and starts a timer; each tick
 * compares the real cursor position with the window and posts a hover or leave message back to the
 * button. Those handlers and the setters change flags and call Repaint, and the next WM_PAINT
 * works out the look, rendering the face again when that look differs from the one it was drawn
 * for. The callbacks run last in their handlers, after the flags have changed.
 */
#include "shell/image_button.h"

#include "drawing/lumarel.h"
#include "toolkit/gdiplus_api.h"
#include "toolkit/skins/image_pools.h"
#include "toolkit/style/bk_style.h"
#include "toolkit/window/memory_dc.h"

namespace {

constexpr wchar_t kButtonClass[] = L"Korvalen.ImageButton";
constexpr UINT_PTR kTrackTimer = 100;
constexpr COLORREF kCaptionColour = RGB(0, 0, 0);
constexpr COLORREF kDisabledCaptionColour = RGB(0x80, 0x80, 0x80);
constexpr int kClearTypeGridFit = 5;
constexpr int kBoldStyle = 1;

}  // namespace

// With image_base 207 the button shows 207 at rest, 208 under the mouse and 209 while pressed.
qmxButton::qmxButton(HWND parent, const std::wstring& caption, int image_base)
    : caption_(caption),
      normal_image_(image_base),
      hover_image_(image_base + 1),
      pressed_image_(image_base + 2) {
  // GDI+ must be running before RenderFace creates its first Bitmap.
  StartImagePools();  // GDI+
  kvw::RegisterClassOnce(kButtonClass, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                         ::LoadCursorW(nullptr, kArrowCursor),
                         reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  // The window starts with no area, and OnPaint draws nothing until SetPosition gives it a width
  // and height above zero.
  const RECT nowhere = {0, 0, 0, 0};
  if (CreateBoundWindow(kButtonClass, parent, &nowhere, nullptr,
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0) != nullptr) {
    ::SetWindowLongPtrW(hwnd(), GWL_EXSTYLE,
                        ::GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  }
}

// The id is handed to the callbacks; it is not set as the window's control id. A new size needs no
// explicit reset of the face, because width and height are part of FaceKey.
void qmxButton::SetPosition(int x, int y, int width, int height, int id) {
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
  id_ = id;
  ::MoveWindow(hwnd(), x, y, width, height, TRUE);
}

void qmxButton::SetVisible(bool visible) {
  visible_ = visible;
  ::ShowWindow(hwnd(), visible ? SW_SHOW : SW_HIDE);
}

void qmxButton::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Repaint();
}

void qmxButton::SetChecked(bool checked) {
  checked_ = checked;
  Repaint();
}

void qmxButton::SetFontSize(int size) {
  font_size_ = size;
  Repaint();
}

void qmxButton::SetText(const std::wstring& caption) {
  caption_ = caption;
  Repaint();
}

void qmxButton::Repaint() { ::InvalidateRect(hwnd(), nullptr, TRUE); }

// The order of the tests decides: a press shows only while the mouse is inside, and hover comes
// before checked. enabled_ is tested again here because a button can be disabled while
// mouse_inside_ is still set.
int qmxButton::CurrentImage() const {
  if (pressed_ && mouse_inside_) return pressed_image_;
  if (mouse_inside_ && enabled_) return hover_image_;
  if (checked_) return pressed_image_;
  return normal_image_;
}

qmxButton::~qmxButton() { DropFace(); }

// Leaves face_ null, which is what makes the next DrawButton render again. Calling it with no face
// does nothing.
void qmxButton::DropFace() {
  face_dc_.reset();  // a bitmap selected into a DC cannot be deleted
  if (face_ != nullptr) ::DeleteObject(face_);
  face_ = nullptr;
}

// Draws the look in face_key_, so DrawButton must store the key first. On failure no face is left,
// and the next paint tries again even with an unchanged key.
void qmxButton::RenderFace() {
  DropFace();
  Gdiplus::Bitmap buffer(width_, height_, PixelFormat32bppARGB);
  {
    // The inner block ends the Graphics before LockBits, since GDI+ refuses to lock a bitmap that
    // a Graphics is still drawing on.
    Gdiplus::Graphics graphics(&buffer);
    // With no image for this id the buffer stays transparent and only the caption is drawn.
    if (Gdiplus::Image* image = GetPngImage(face_key_.image)) {
      graphics.DrawImage(image, Gdiplus::Rect(0, 0, width_, height_), 0, 0, int(image->GetWidth()),
                         int(image->GetHeight()), Gdiplus::UnitPixel);
    }
    if (!caption_.empty()) {
      const SIZE box =
          GetStringBox(&graphics, nullptr, caption_.c_str(), font_size_, kClearTypeGridFit, kBoldStyle);
      // Centred across, with the box ending 10 pixels above the bottom edge: a 40 x 12 box on an
      // 80 x 34 button goes to x = 20, y = 12.
      const int x = (width_ - int(box.cx)) / 2, y = height_ - int(box.cy) - 10;
      DrawGdiText(&graphics, nullptr, caption_.c_str(),
                  enabled_ ? kCaptionColour : kDisabledCaptionColour, kClearTypeGridFit, 0,
                  RECT{x, y, x, y}, font_size_, 0, 0);
    }
  }
  // Kept premultiplied in a DIB section, so that a paint is one AlphaBlend.
  BITMAPINFO info = {};
  // The negative height makes the rows run top down, matching the positive stride given to
  // LockBits below.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  face_ = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (face_ == nullptr) return;
  Gdiplus::BitmapData data = {};
  const Gdiplus::Rect all(0, 0, width_, height_);
  data.Width = UINT(width_);
  data.Height = UINT(height_);
  // Rows of 32-bit pixels need no padding: 80 pixels take 320 bytes.
  data.Stride = width_ * 4;
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = bits;
  // ImageLockModeUserInputBuf makes GDI+ convert straight into the DIB section's memory, so
  // nothing is copied afterwards. The conversion to PARGB supplies the premultiplied colours that
  // AC_SRC_ALPHA requires.
  if (buffer.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                      PixelFormat32bppPARGB, &data) != Gdiplus::Ok) {
    DropFace();
    return;
  }
  buffer.UnlockBits(&data);
  face_dc_ = std::make_unique<kvw::MemoryDC>(nullptr, face_);
  if (!face_dc_->HasBitmap()) DropFace();
}

void qmxButton::DrawButton(HDC dc) {
  // The image and caption are drawn once per look and kept: decoding and drawing them with
  // GDI+ at every paint cost more than the rest of a window's repaint.
  const FaceKey key = {CurrentImage(), enabled_, font_size_, width_, height_, caption_};
  if (face_ == nullptr || !(key == face_key_)) {
    face_key_ = key;
    RenderFace();
  }
  if (face_ == nullptr) return;
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(dc, 0, 0, width_, height_, face_dc_->dc(), 0, 0, width_, height_, blend);
}

LRESULT qmxButton::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd(), &paint);
  if (width_ > 0 && height_ > 0) DrawButton(dc);
  ::EndPaint(hwnd(), &paint);
  return 0;
}

// A disabled button returns before the timer starts, so it never enters the hover state from here.
// Hover is posted at once when the capture is taken, without waiting for the first tick.
LRESULT qmxButton::OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
  if (!enabled_) return 0;
  ::SetTimer(hwnd(), kTrackTimer, 10, nullptr);
  if (::GetCapture() != hwnd()) {
    ::SetCapture(hwnd());
    ::PostMessageW(hwnd(), WM_MOUSEHOVER, 0, 0);
  }
  ::SetCursor(::LoadCursorW(nullptr, kHandCursor));
  return 0;
}

LRESULT qmxButton::OnTimer(UINT, WPARAM wparam, LPARAM, BOOL&) {
  if (wparam != kTrackTimer) return 0;
  POINT cursor;
  RECT window;
  ::GetCursorPos(&cursor);
  ::GetWindowRect(hwnd(), &window);
  // Both the cursor and the window rectangle are in screen coordinates.
  if (::PtInRect(&window, cursor)) {
    ::PostMessageW(hwnd(), WM_MOUSEHOVER, 0, 0);
  } else {
    if (::GetCapture() == hwnd()) ::ReleaseCapture();
    ::KillTimer(hwnd(), kTrackTimer);
    ::PostMessageW(hwnd(), WM_MOUSELEAVE, 0, 0);
  }
  return 0;
}

// The timer posts this message at every tick while the cursor is inside, so the test keeps the
// button from repainting each time.
LRESULT qmxButton::OnMouseHover(UINT, WPARAM, LPARAM, BOOL&) {
  if (!mouse_inside_ && !pressed_ && !checked_) {
    mouse_inside_ = true;
    Repaint();
  }
  return 0;
}

// Clearing pressed_ cancels a press that is dragged off the button: the later button-up finds it
// false and calls nothing.
LRESULT qmxButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  mouse_inside_ = false;
  pressed_ = false;
  Repaint();
  ::SetCursor(::LoadCursorW(nullptr, kArrowCursor));
  return 0;
}

LRESULT qmxButton::OnButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  if (!enabled_) return 0;
  // A checked button still calls on_press but does not become pressed, so its button-up gives no
  // on_release.
  if (!pressed_ && !checked_) pressed_ = true;
  ::SetCursor(::LoadCursorW(nullptr, kHandCursor));
  Repaint();
  if (on_press != nullptr) on_press(this, id_);
  return 0;
}

LRESULT qmxButton::OnButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  if (!enabled_ || !pressed_ || checked_) return 0;
  if (::GetCapture() == hwnd()) ::ReleaseCapture();
  // mouse_inside_ stays set, so the button goes back to its hover image. The next mouse move takes
  // the capture again.
  pressed_ = false;
  ::SetCursor(::LoadCursorW(nullptr, kHandCursor));
  Repaint();
  if (on_release != nullptr) on_release(this, id_);
  return 0;
}

// CS_DBLCLKS turns the second press of a quick pair into this message. pressed_ stays false, so
// the button-up that follows calls nothing either.
LRESULT qmxButton::OnDoubleClick(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetCursor(::LoadCursorW(nullptr, kHandCursor));
  return 0;
}
