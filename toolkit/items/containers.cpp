/*
 * Builds child items from XML, passes painting, hit testing and messages down to them, and
 * destroys them. The panel owns its children in document order, while a child knows its parent
 * only by handle. The dialog adds placing: once its own rectangle is set, it offers each child the
 * space inside its margins. Hidden children are passed over in painting, hit testing and mouse
 * moves.
 */
#include "toolkit/items/containers.h"

#include <tinyxml.h>

#include "toolkit/items/item_factory.h"
#include "toolkit/items/real_windows.h"
#include "toolkit/resources/color_parse.h"

bool CBkPanel::LoadFromXml(const TiXmlElement* element) {
  if (!CBkWindow::LoadFromXml(element)) return false;
  // FirstChildElement skips comments and text, so only elements can become children.
  return LoadChildItems(element->FirstChildElement());
}

bool CBkPanel::LoadChildItems(const TiXmlElement* first) {
  // Old children are dropped by message rather than by a direct call, so an override of
  // HandleItemMessage sees it too.
  SendItemMessage(this, WM_DESTROY, 0, 0);
  for (const TiXmlElement* element = first; element != nullptr;
       element = element->NextSiblingElement()) {
    std::unique_ptr<CBkWindow> child(CreateChildByTag(element->Value()));
    // An unknown element is skipped together with everything beneath it, because nothing else
    // visits its children.
    if (!child) continue;
    // Parent and window first, so a child measured while loading finds its ancestors' fonts.
    child->set_parent_handle(handle());
    child->AttachToWindow(container_window());
    child->LoadFromXml(element);
    children_.push_back(std::move(child));
  }
  return true;
}

HRESULT CBkPanel::ApplyAttribute(const std::string& name, const std::string& value,
                                 bool loading) {
  const HRESULT base = CBkContainerWnd::ApplyAttribute(name, value, loading);
  if (SUCCEEDED(base)) return base;
  if (name != "onlydrawchild") return E_FAIL;
  only_draw_child_ = ParseDecimal(value);
  return 1;
}

// Children that exist before the panel has its window get it here; later ones take it from
// container_window() as they are built.
void CBkPanel::AttachToWindow(HWND window) {
  CBkContainerWnd::AttachToWindow(window);
  for (auto& child : children_) child->AttachToWindow(window);
}

int CBkPanel::ItemIdAtPoint(int x, int y, int flag) {
  const POINT point = {x, y};
  if (!::PtInRect(&rect(), point)) return 0;
  // With this attribute the children are still painted, but a hit inside the panel always belongs
  // to the panel.
  if (only_draw_child_ != 0) return handle();
  // Floating children lie over the others, so they are asked first.
  for (const bool floating : {true, false}) {
    // Within each pass the first match in document order wins. A hidden or transparent child is
    // skipped with its whole subtree.
    for (auto& child : children_) {
      if ((child->state() & ITEM_STATE_HIDDEN) || child->transparent()) continue;
      if (((child->size_mode() & POS_FLOAT) != 0) != floating) continue;
      if (const int hit = child->ItemIdAtPoint(x, y, flag)) return hit;
    }
  }
  return handle();
}

bool CBkPanel::PaintInRegion(HDC dc, HRGN region) {
  // The panel's own background goes first, under the children. When the panel misses the region,
  // its children are not tried either.
  if (!CBkContainerWnd::PaintInRegion(dc, region)) return false;
  SavedItemDC saved;
  // The children paint on a DC that carries the panel's look, so a setting that a child does not
  // change comes from the panel.
  PrepareItemDC(dc, saved);
  for (auto& child : children_) {
    if (!(child->state() & ITEM_STATE_HIDDEN)) child->PaintInRegion(dc, region);
  }
  RestoreItemDC(dc, saved);
  return true;
}

bool CBkPanel::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      return true;  // a container draws no text; its children paint themselves
    case WM_DESTROY:
      DestroyChildren();
      return true;
    case WM_MOUSEMOVE: {
      const POINT point = {PointFromLParam(lparam).x, PointFromLParam(lparam).y};
      // Unlike hit testing, this doesn't stop at the first match: overlapping children under the
      // point all get the move, transparent ones included.
      for (auto& child : children_) {
        if (!(child->state() & ITEM_STATE_HIDDEN) && ::PtInRect(&child->rect(), point)) {
          SendItemMessage(child.get(), WM_MOUSEMOVE, wparam, lparam);
        }
      }
      return true;
    }
    case WM_SHOWWINDOW:
      SetVisible(wparam != 0);
      ShowRealWindowsInTree(this, wparam != 0);
      return true;
    default:
      return CBkContainerWnd::HandleItemMessage(msg, wparam, lparam, result);
  }
}

// Direct children are searched before any nested container, so with a duplicate id the shallower
// item wins.
CBkWindow* CBkPanel::FindChildById(int id) {
  for (auto& child : children_) {
    if (child->id() == id) return child.get();
  }
  for (auto& child : children_) {
    if (!child->HoldsChildren()) continue;
    if (auto* container = dynamic_cast<CBkContainerWnd*>(child.get())) {
      if (CBkWindow* found = container->FindChildById(id)) return found;
    }
  }
  return nullptr;
}

void CBkPanel::DestroyChildren() {
  // Each child hears WM_DESTROY while it is still alive, and a container among them empties itself
  // first. Only then does clear() delete them.
  for (auto& child : children_) SendItemMessage(child.get(), WM_DESTROY, 0, 0);
  children_.clear();
}

bool CBkDialog::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg != WM_WINDOWPOSCHANGED) return CBkPanel::HandleItemMessage(msg, wparam, lparam, result);
  // The dialog's rectangle must be set first, because the children's space is worked out from it.
  OnItemWindowPosChanged(*reinterpret_cast<const WINDOWPOS*>(lparam));
  PlaceAllChildren();
  return true;
}

void CBkDialog::PlaceAllChildren() {
  for (auto& child : children_) PlaceChild(child.get());
}

void CBkDialog::PlaceChild(CBkWindow* child) {
  // A dialog 220 wide with an x-margin of 10 offers the span from 10 to 210, a width of 200.
  const RECT space = {rect().left + style().x_margin, rect().top + style().y_margin,
                      rect().right - style().x_margin, rect().bottom - style().y_margin};
  const int width = space.right - space.left, height = space.bottom - space.top;
  WINDOWPOS position = {};
  // Only the top left corner is resolved here, so "-105" in that span gives 105. The cx and cy
  // below carry the space offered, not the child's size, which the child works out itself.
  position.x = ResolveCoordinate(child->pos_spec().coords[0], space.left, width);
  position.y = ResolveCoordinate(child->pos_spec().coords[1], space.top, height);
  position.cx = width;
  position.cy = height;
  SendItemMessage(child, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}
