/*
 * Gives page tests a host window, two ways to pump the thread's messages and a simulated click on
 * a list row. Pump runs for a fixed time, PumpUntil ends as soon as its condition holds.
 */
#include "defrag/module/controls/page_driver_test_support.h"

#include <commctrl.h>

namespace pagetest {

HWND Host::Create() {
  kvw::RegisterClassOnce(L"Korvalen.PageTestHost", 0, nullptr, nullptr);
  const RECT rect = {0, 0, 780, 430};
  return CreateBoundWindow(L"Korvalen.PageTestHost", nullptr, &rect, L"host", WS_POPUP | WS_VISIBLE, 0, 0);
}

namespace {

void Dispatch() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

}  // namespace

void Pump(int milliseconds) {
  const DWORD end = ::GetTickCount() + DWORD(milliseconds);
  while (::GetTickCount() < end) {
    Dispatch();
    ::Sleep(2);
  }
}

bool PumpUntil(const std::function<bool()>& done, int limit_ms) {
  const DWORD end = ::GetTickCount() + DWORD(limit_ms);
  // The condition is tested before the limit, so one that becomes true in the last round still
  // counts.
  while (!done()) {
    if (::GetTickCount() > end) return false;
    Dispatch();
    ::Sleep(2);
  }
  return true;
}

void ClickCheckSquare(CListViewCtrlEx& list, HWND view, UINT list_id, int row) {
  RECT bounds = {};
  // LVM_GETITEMRECT reads the wanted part from the left field and then overwrites the whole
  // rectangle with the answer.
  bounds.left = LVIR_BOUNDS;
  ::SendMessageW(list.hwnd(), LVM_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&bounds));
  NMITEMACTIVATE click = {};
  click.hdr = {list.hwnd(), UINT_PTR(list_id), UINT(NM_CLICK)};
  click.iItem = row;
  // 8 pixels in from the row's left edge, at half its height.
  click.ptAction = {bounds.left + 8, (bounds.top + bounds.bottom) / 2};
  ::SendMessageW(view, WM_NOTIFY, list_id, reinterpret_cast<LPARAM>(&click));
}

}  // namespace pagetest
