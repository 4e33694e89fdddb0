#pragma once
// Off-screen drawing: a memory DC with one bitmap selected into it, restored and deleted when the
// object goes. With an owned bitmap of the given size it is a whole back buffer that can be
// copied to the screen in one step.
#include <windows.h>

namespace kvw {

class MemoryDC {
 public:
  // A memory DC compatible with reference (the screen when null) showing the given bitmap.
  MemoryDC(HDC reference, HBITMAP bitmap);
  // A memory DC with its own compatible bitmap of width x height.
  MemoryDC(HDC reference, int width, int height);
  ~MemoryDC();
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  HDC dc() const { return dc_; }
  operator HDC() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }
  // Whether a bitmap is selected into the DC (the owned one could not be made when false).
  bool HasBitmap() const { return previous_ != nullptr; }
  // Copies the buffer's width x height at (x, y) onto the same place of target.
  void CopyTo(HDC target, int x, int y, int width, int height) const;

 private:
  HDC dc_ = nullptr;
  HBITMAP owned_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace kvw
