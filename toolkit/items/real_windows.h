#pragma once
// Real child windows inside an item tree: "realwnd" places and shows the view's child window whose
// control id is the item's id, and ShowRealWindowsInTree makes those windows follow the visibility
// of the items around them.
#include "toolkit/items/bk_window.h"

class CBkRealWnd : public CBkWindow {
  BK_DECLARE_TAG("realwnd")

 public:
  bool RedrawsOnStateChange() override { return false; }
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  // The real window, or null when the view has no child of this id.
  HWND RealWindow() const;
};

// Moves the item's real window to rect (view coordinates) without redrawing, tells the view's
// parent (TKN_REALWND_MOVED) and refreshes the window when it is visible.
void PlaceRealWindow(const CBkWindow* item, HWND child, const RECT& rect);

// Whether every item above this one is visible.
bool AncestorItemsVisible(const CBkWindow* item);

// Shows the real windows of realwnd items inside the container when show is set and every item
// on the way is visible, and hides the others; a tab control shows only its current page's.
void ShowRealWindowsInTree(CBkWindow* container, bool show);
