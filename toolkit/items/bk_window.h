#pragma once
// CBkWindow: the windowless item every layout element becomes. It takes its attributes from the
// element, measures, places and paints itself, and answers item messages (Windows message
// numbers delivered with SendItemMessage).
#include <windows.h>

#include <string>

#include "toolkit/items/position.h"
#include "toolkit/skins/item_states.h"
#include "toolkit/style/bk_style.h"

// Size mode bits.
constexpr int WIDTH_FIXED = 1;
constexpr int WIDTH_AUTO = 2;
constexpr int WIDTH_FULL = 4;
constexpr int HEIGHT_FIXED = 16;
constexpr int HEIGHT_AUTO = 32;
constexpr int HEIGHT_FULL = 64;
constexpr int POS_FLOW = 256;
constexpr int POS_FLOAT = 512;
constexpr int kWidthModes = WIDTH_FIXED | WIDTH_AUTO | WIDTH_FULL;
constexpr int kHeightModes = HEIGHT_FIXED | HEIGHT_AUTO | HEIGHT_FULL;

// Alignment values.
constexpr int kVAlignTop = 0, kVAlignMiddle = 0x1000, kVAlignBottom = 0x2000;
constexpr int kAlignLeft = 0, kAlignCenter = 0x4000, kAlignRight = 0x8000;

// What PrepareItemDC changed on a DC, so RestoreItemDC can put it back.
struct SavedItemDC {
  bool bk_mode_set = false;
  int bk_mode = 0;
  bool bk_color_set = false;
  COLORREF bk_color = 0;
  bool font_set = false;
  HGDIOBJ font = nullptr;
  bool text_color_set = false;
  COLORREF text_color = 0;
  RECT text_rect = {};  // the item rectangle less its margins
};

class CBkWindow : public CBkObject {
 public:
  CBkWindow();
  ~CBkWindow() override;
  CBkWindow(const CBkWindow&) = delete;
  CBkWindow& operator=(const CBkWindow&) = delete;

  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;

  virtual void ApplyCursor();
  virtual void AttachToWindow(HWND window);
  // The item handle under the point (this item's when the point is inside), else 0.
  virtual int ItemIdAtPoint(int x, int y, int flag);
  virtual bool RedrawsOnStateChange();
  virtual bool HoldsChildren() { return false; }
  // Paints background and content when the rect meets the region (no region: always).
  virtual bool PaintInRegion(HDC dc, HRGN region);
  // The item message map; the base answers true for every message.
  virtual bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);

  int handle() const { return handle_; }
  int parent_handle() const { return parent_handle_; }
  void set_parent_handle(int handle) { parent_handle_ = handle; }
  HWND container_window() const { return container_window_; }
  int id() const { return id_; }
  const RECT& rect() const { return rect_; }
  int size_mode() const { return size_mode_; }
  int state() const { return state_; }
  const BkStyle& style() const { return style_; }
  const std::wstring& inner_text() const { return inner_text_; }
  // Replaces the text as given (no string references expanded); an item with an auto width or
  // height and no four-coordinate position is measured again.
  void ReplaceText(const std::wstring& text);
  const std::wstring& href() const { return href_; }
  const std::wstring& tip() const { return tip_; }
  bool transparent() const { return transparent_ != 0; }
  const PosSpec& pos_spec() const { return pos_; }
  int valign() const { return valign_; }
  int align() const { return align_; }

  // new state = (old | add) & ~remove; answers the old state.
  int SetItemState(int add, int remove);
  void SetVisible(bool show);
  bool IsItemVisible(bool check_ancestors) const;
  bool IsItemDisabled(bool check_ancestors) const;
  // Asks the parent container to place this item again.
  void UpdatePosition();

 protected:
  void PrepareItemDC(HDC dc, SavedItemDC& saved);
  void RestoreItemDC(HDC dc, const SavedItemDC& saved);
  void DrawItemBackground(HDC dc);
  // The text with the item's look (WM_PAINT of plain items).
  void PaintItemText(HDC dc);
  // Measures the item (WM_NCCALCSIZE); offered: size holds the space offered.
  void CalcItemSize(bool offered, SIZE& size);
  // Places the item at x, y inside a space of cx by cy (WM_WINDOWPOSCHANGED).
  void OnItemWindowPosChanged(const WINDOWPOS& position);
  // The font the item measures with: its own, else an ancestor's, hover fonts in hover state.
  HFONT MeasuringFont() const;

  int handle_;
  int parent_handle_ = 0;
  HWND container_window_ = nullptr;
  int id_ = 0;
  RECT rect_ = {};
  int size_mode_ = 0;
  BkStyle style_;
  std::wstring inner_text_;
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  int state_ = 0;
  int valign_ = kVAlignTop;
  int align_ = kAlignLeft;
  std::wstring href_;
  int transparent_ = 0;
  std::wstring tip_;
  PosSpec pos_;
};

// The x (low word) and y (high word) of a mouse message, signed.
inline POINT PointFromLParam(LPARAM lparam) {
  return POINT{short(LOWORD(lparam)), short(HIWORD(lparam))};
}

// Delivers an item message synchronously; 0 when nothing handled it.
LRESULT SendItemMessage(CBkWindow* item, UINT msg, WPARAM wparam, LPARAM lparam);
