/*
 * Pairs each selection of a bitmap with its undoing in the destructor.
 */
#include "toolkit/window/memory_dc.h"

namespace kvw {

MemoryDC::MemoryDC(HDC reference, HBITMAP bitmap) : dc_(::CreateCompatibleDC(reference)) {
  if (dc_ != nullptr && bitmap != nullptr) previous_ = ::SelectObject(dc_, bitmap);
}

MemoryDC::MemoryDC(HDC reference, int width, int height) : dc_(::CreateCompatibleDC(reference)) {
  if (dc_ == nullptr) return;
  // A new memory DC holds a monochrome bitmap, so a bitmap compatible with it would lack colour;
  // the reference or screen is used instead.
  HDC screen = reference != nullptr ? reference : ::GetDC(nullptr);
  owned_ = ::CreateCompatibleBitmap(screen, width, height);
  if (reference == nullptr) ::ReleaseDC(nullptr, screen);
  if (owned_ != nullptr) previous_ = ::SelectObject(dc_, owned_);
}

MemoryDC::~MemoryDC() {
  if (dc_ == nullptr) return;
  // GDI does not delete a selected bitmap, so the previous one goes back first.
  if (previous_ != nullptr) ::SelectObject(dc_, previous_);
  if (owned_ != nullptr) ::DeleteObject(owned_);
  ::DeleteDC(dc_);
}

void MemoryDC::CopyTo(HDC target, int x, int y, int width, int height) const {
  if (dc_ != nullptr) ::BitBlt(target, x, y, width, height, dc_, x, y, SRCCOPY);
}

}  // namespace kvw
