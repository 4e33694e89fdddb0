/*
 * Sends an item's repaint request to its view as a synchronous WM_NOTIFY, so the record can stay
 * on the stack until the view has answered.
 */
#include "toolkit/items/item_repaint.h"

#include "toolkit/items/bk_window.h"
#include "toolkit/notifications.h"

void RequestRectRepaint(const CBkWindow* item, const RECT& rect) {
  if (item == nullptr || !item->IsItemVisible(true)) return;
  HWND view = item->container_window();
  if (view == nullptr || !::IsWindow(view)) return;
  BkNotifyRepaint record = {};
  // No sender window is named; the id and the item handle identify the item.
  record.hdr.hwndFrom = nullptr;
  record.hdr.idFrom = UINT_PTR(item->id());
  record.hdr.code = TKN_REPAINT;
  record.item_handle = item->handle();
  record.rect = rect;
  ::SendMessageW(view, WM_NOTIFY, WPARAM(item->id()), reinterpret_cast<LPARAM>(&record));
}

void RequestItemRepaint(const CBkWindow* item) {
  if (item != nullptr) RequestRectRepaint(item, item->rect());
}
