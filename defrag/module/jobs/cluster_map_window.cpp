/*
 * Paints the cluster map as a framed grid of coloured cells. OnPaint takes the current snapshot
 * from the job control, reduces it to one value per grid cell, lets Draw render everything into an
 * off-screen bitmap and copies that to the window in one step. OnEraseBackground blackens only
 * newly exposed strips and leaves the rest to the paint.
 */
#include "defrag/module/jobs/cluster_map_window.h"

#include "defrag/engine/cluster_map.h"
#include "defrag/module/jobs/job_control.h"
#include "defrag/module/jobs/map_fitting.h"
#include "defrag/module/jobs/module_seams.h"

// COLORREF keeps blue in the high byte and red in the low one: 0x0000FFFF is yellow, 0x00FFFF00
// cyan. The index is the cell value, so the order must match the cell states.
const std::array<COLORREF, 14> kCellColourTable = {
    0x00A8AFB2, 0x00FFFFFF, 0x008B8B00, 0x008B8B00, 0x0000FF00, 0x00008000, 0x008B3C00,
    0x008B3C00, 0x0000FFFF, 0x0000DDEE, 0x00FFFF00, 0x00FFFF00, 0x00CD5A6A, 0x00CD5A6A};

namespace {

constexpr wchar_t kClassName[] = L"Korvalen.ClusterMap";
constexpr RECT kPlace = {20, 195, 20 + 735, 195 + 170};

void Fill(HDC dc, int left, int top, int right, int bottom, HBRUSH brush) {
  const RECT rect = {left, top, right, bottom};
  ::FillRect(dc, &rect, brush);
}

}  // namespace

ClusterMap::ClusterMap(HWND parent) {
  kvw::RegisterClassOnce(kClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                         reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  for (size_t k = 0; k < brushes_.size(); ++k) brushes_[k] = ::CreateSolidBrush(kCellColourTable[k]);
  CreateBoundWindow(kClassName, parent, nullptr, nullptr,
                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0);
  const HDC window_dc = ::GetDC(hwnd());
  cache_dc_ = ::CreateCompatibleDC(window_dc);
  if (cache_dc_ == nullptr) DebugText(L"cannot create cache dc");
  // The bitmap is made to match the window's DC, since a new memory DC holds a monochrome bitmap
  // and would yield one without colours. At screen size it need not be remade when the window
  // grows.
  cache_bitmap_ = ::CreateCompatibleBitmap(window_dc, ::GetSystemMetrics(SM_CXSCREEN),
                                           ::GetSystemMetrics(SM_CYSCREEN));
  if (cache_bitmap_ == nullptr) DebugText(L"cannot create cache bitmap");
  if (cache_dc_ != nullptr && cache_bitmap_ != nullptr) {
    // The DC's first bitmap is kept because the destructor must select it back: a bitmap cannot be
    // deleted while a DC holds it.
    old_bitmap_ = ::SelectObject(cache_dc_, cache_bitmap_);
    ::SetBkMode(cache_dc_, TRANSPARENT);
  }
  ::ReleaseDC(hwnd(), window_dc);
  ::MoveWindow(hwnd(), kPlace.left, kPlace.top, kPlace.right - kPlace.left, kPlace.bottom - kPlace.top, TRUE);
  ::ShowWindow(hwnd(), SW_SHOW);
}

ClusterMap::~ClusterMap() {
  if (cache_dc_ != nullptr) {
    if (old_bitmap_ != nullptr) ::SelectObject(cache_dc_, old_bitmap_);
    ::DeleteDC(cache_dc_);
  }
  if (cache_bitmap_ != nullptr) ::DeleteObject(cache_bitmap_);
  for (HBRUSH brush : brushes_) ::DeleteObject(brush);
}

LRESULT ClusterMap::OnEraseBackground(UINT, WPARAM given_dc, LPARAM, BOOL&) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  const int w = client.right, h = client.bottom;
  // Both last sizes start at 0, so the first call fills the whole client area. Growing from 735 to
  // 800 wide later fills only the columns 735 to 799.
  if (w > last_width_ || h > last_height_) {
    // Only what a growth newly exposes: the paint covers the rest.
    const HDC dc = given_dc != 0 ? reinterpret_cast<HDC>(given_dc) : ::GetDC(hwnd());
    const HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    if (w > last_width_) Fill(dc, last_width_, 0, w, h, black);
    if (h > last_height_) Fill(dc, 0, last_height_, w, h, black);
    if (given_dc == 0) ::ReleaseDC(hwnd(), dc);
  }
  last_width_ = w;
  last_height_ = h;
  return 0;
}

void ClusterMap::Draw(HDC dc, int w, int h, const std::vector<uint8_t>& cells) const {
  Fill(dc, 0, 0, w, h, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  const MapGrid grid = GridForClient(w, h);
  if (grid.columns == 0 || grid.rows == 0) return;
  const HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
  // One line more than there are columns closes the grid on the right; the extra pixel in the
  // bottom edge fills the corner where the last lines meet.
  for (int i = 0; i <= grid.columns; ++i) Fill(dc, kCellPitch * i, 0, kCellPitch * i + 1, kCellPitch * grid.rows + 1, black);
  for (int j = 0; j <= grid.rows; ++j) Fill(dc, 0, kCellPitch * j, kCellPitch * grid.columns + 1, kCellPitch * j + 1, black);
  // A list that does not match the grid, such as the empty one before any job, leaves the bare
  // grid and keeps the index below in range.
  if (cells.size() != size_t(grid.cells())) return;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.columns; ++c) {
      const uint8_t k = cells[size_t(r) * size_t(grid.columns) + size_t(c)];
      // Free cells keep the white interior; values outside the table are not drawn.
      if (k == CELL_FREE || k >= kCellColours) continue;
      // FillRect leaves out the right and bottom edge, so +1 to +5 covers four pixels and spares
      // the grid line at offset 0.
      Fill(dc, kCellPitch * c + 1, kCellPitch * r + 1, kCellPitch * c + 5, kCellPitch * r + 5, brushes_[k]);
    }
  }
}

LRESULT ClusterMap::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  RECT client;
  ::GetClientRect(hwnd(), &client);
  // Draw computes the same grid from the same client size, so a map reduced to this count passes
  // its size check.
  const size_t wanted = size_t(GridForClient(client.right, client.bottom).cells());
  std::vector<uint8_t> cells;
  if (JobControlState* state = job_control()) {
    cells = state->snapshots.ReduceCurrentMap([&](const std::vector<uint8_t>& map) {
      return map.size() == wanted ? map : FitCells(map.data(), map.size(), wanted);
    });
  }
  // Rendering is finished before the window is touched, so the screen sees a single copy and does
  // not flicker.
  if (cache_dc_ != nullptr && cache_bitmap_ != nullptr) Draw(cache_dc_, client.right, client.bottom, cells);
  PAINTSTRUCT paint;
  const HDC dc = ::BeginPaint(hwnd(), &paint);
  if (cache_dc_ != nullptr && cache_bitmap_ != nullptr) {
    ::BitBlt(dc, 0, 0, client.right, client.bottom, cache_dc_, 0, 0, SRCCOPY);
  }
  ::EndPaint(hwnd(), &paint);
  return 0;
}
