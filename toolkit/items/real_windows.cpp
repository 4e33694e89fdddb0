/*
 * Keeps real child windows in step with the items that stand for them. The window is looked up by
 * control id at each use and never stored, so one that is created late or already gone needs no
 * bookkeeping. A changed item rectangle leads to PlaceRealWindow. Visibility comes from the item's
 * own WM_SHOWWINDOW or from a walk down the tree from a container.
 */
#include "toolkit/items/real_windows.h"

#include "toolkit/items/containers.h"
#include "toolkit/items/item_table.h"
#include "toolkit/items/tab_control.h"
#include "toolkit/notifications.h"

HWND CBkRealWnd::RealWindow() const {
  if (container_window() == nullptr) return nullptr;
  HWND child = ::GetDlgItem(container_window(), id());
  return child != nullptr && ::IsWindow(child) ? child : nullptr;
}

bool CBkRealWnd::HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      return true;  // the real window paints itself
    case WM_WINDOWPOSCHANGED: {
      // A copy, because the next call may change the item's rectangle. When it ends up the same,
      // the window is neither moved nor announced.
      const RECT before = rect();
      OnItemWindowPosChanged(*reinterpret_cast<const WINDOWPOS*>(lparam));
      HWND child = RealWindow();
      if (::EqualRect(&before, &rect()) || child == nullptr) return true;
      PlaceRealWindow(this, child, rect());
      return true;
    }
    case WM_SHOWWINDOW: {
      // The item's own state is set first, so it holds even when there is no window yet.
      SetVisible(wparam != 0);
      HWND child = RealWindow();
      if (child == nullptr) return true;
      // A window inside a hidden container stays as it is when its own item is shown.
      if (wparam != 0 && !AncestorItemsVisible(this)) return true;
      ::ShowWindow(child, wparam != 0 ? SW_SHOW : SW_HIDE);
      return true;
    }
    case WM_DESTROY:
      // The window is only hidden, not destroyed, when its item goes.
      if (HWND child = RealWindow()) ::ShowWindow(child, SW_HIDE);
      return true;
    default:
      return CBkWindow::HandleItemMessage(msg, wparam, lparam, result);
  }
}

void PlaceRealWindow(const CBkWindow* item, HWND child, const RECT& rect) {
  ::SetWindowPos(child, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOREDRAW | SWP_NOZORDER | SWP_NOACTIVATE);
  HWND view = item->container_window();
  // The record lives on the stack, which is enough because SendMessage returns only after it is
  // handled. The handler finds the window at its new place but not yet redrawn.
  BkNotifyRealWndMoved record = {};
  record.hdr.hwndFrom = view;
  record.hdr.idFrom = UINT_PTR(::GetDlgCtrlID(view));
  record.hdr.code = TKN_REALWND_MOVED;
  record.item_id = item->id();
  record.rect = rect;
  ::SendMessageW(view, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
  // A hidden window must be left out, since SWP_SHOWWINDOW would make it appear.
  if (::IsWindowVisible(child)) {
    ::InvalidateRect(child, nullptr, TRUE);
    ::SetWindowPos(child, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  }
}

// The walk starts at the parent, so the item's own state is not considered. It ends where no
// parent is found, so an item without one gives true.
bool AncestorItemsVisible(const CBkWindow* item) {
  for (const CBkWindow* up = LookupItemByHandle(item->parent_handle()); up != nullptr;
       up = LookupItemByHandle(up->parent_handle())) {
    if (!up->IsItemVisible(false)) return false;
  }
  return true;
}

void ShowRealWindowsInTree(CBkWindow* container, bool show) {
  auto* panel = dynamic_cast<CBkPanel*>(container);
  if (panel == nullptr) return;
  const bool visible = container->IsItemVisible(true);
  for (const auto& child : panel->children()) {
    // This result is handed down as show, so a hidden container is still walked and the windows
    // inside it are hidden too.
    const bool shown = show && visible && child->IsItemVisible(false);
    if (child->MatchesTag(CBkRealWnd::kTagName)) {
      // The tag test above is what makes this static_cast valid.
      if (HWND window = static_cast<CBkRealWnd*>(child.get())->RealWindow()) {
        ::ShowWindow(window, shown ? SW_SHOW : SW_HIDE);
      }
    } else if (child->MatchesTag("div") || child->MatchesTag("dlg") ||
               child->MatchesTag("dlgfile")) {
      ShowRealWindowsInTree(child.get(), shown);
    } else if (child->MatchesTag(CBkTabCtrl::kTagName)) {
      ShowRealWindowsInTabPages(static_cast<CBkTabCtrl*>(child.get()), shown);
    }
  }
}
