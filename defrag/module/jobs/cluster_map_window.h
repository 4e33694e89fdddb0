#pragma once
// ClusterMap: the window under the volume list that draws the volume as a grid of 4-pixel cells
// framed by black lines, each in the colour of the cluster state that dominates its part of the
// volume. It paints the job control's current snapshot through a screen-sized cache bitmap.
#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/window/window_base.h"

// The cell colours (COLORREF) by cell_colour.
extern const std::array<COLORREF, 14> kCellColourTable;

class ClusterMap : public kvw::WindowBase {
 public:
  // Creates the window as a child of parent at 20,195, 735 by 170, and shows it.
  explicit ClusterMap(HWND parent);
  ~ClusterMap() override;

  // Draws the grid and the cells (as many as the grid holds, 0 for none) into dc for a w by h
  // client area.
  void Draw(HDC dc, int width, int height, const std::vector<uint8_t>& cells) const;

  KV_BEGIN_MSG_MAP(ClusterMap)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  KV_END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&);

  int last_width_ = 0, last_height_ = 0;
  HDC cache_dc_ = nullptr;
  HBITMAP cache_bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  std::array<HBRUSH, 14> brushes_ = {};
};
