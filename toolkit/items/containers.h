#pragma once
// Containers: items that hold other items. "dlg" (CBkDialog) places its children by their "pos";
// the header, body and footer of every layout are CBkDialog panels.
#include <memory>
#include <vector>

#include "toolkit/items/bk_window.h"

class CBkContainerWnd : public CBkWindow {
 public:
  bool HoldsChildren() override { return true; }
  virtual CBkWindow* FindChildById(int id) { (void)id; return nullptr; }
  virtual void PlaceAllChildren() {}
  virtual void PlaceChild(CBkWindow* child) { (void)child; }
};

class CBkPanel : public CBkContainerWnd {
  BK_DECLARE_TAG("div")

 public:
  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  void AttachToWindow(HWND window) override;
  int ItemIdAtPoint(int x, int y, int flag) override;
  bool PaintInRegion(HDC dc, HRGN region) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  CBkWindow* FindChildById(int id) override;

  // Rebuilds the children from the sibling elements starting at first (document order).
  bool LoadChildItems(const TiXmlElement* first);
  const std::vector<std::unique_ptr<CBkWindow>>& children() const { return children_; }

 protected:
  void DestroyChildren();

  std::vector<std::unique_ptr<CBkWindow>> children_;
  int only_draw_child_ = 0;
};

class CBkDialog : public CBkPanel {
  BK_DECLARE_TAG("dlg")

 public:
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void PlaceAllChildren() override;
  void PlaceChild(CBkWindow* child) override;
};
