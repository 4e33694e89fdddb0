#pragma once
// Driving a task-module page in tests and benchmarks: a host window that records the page's
// requests, the message pump, and a click on a list row's check square.
#include <windows.h>

#include <functional>
#include <vector>

#include "defrag/module/controls/list_view.h"
#include "module_contract/module_interface.h"
#include "toolkit/window/window_base.h"

namespace pagetest {

// A 780 by 430 popup at the screen's top-left standing in for the main window.
class Host : public kvw::WindowBase {
 public:
  HWND Create();
  std::vector<WPARAM> requests;  // WM_SHELL_REQUEST codes, in order

  KV_BEGIN_MSG_MAP(Host)
    KV_MESSAGE_HANDLER(WM_SHELL_REQUEST, OnRequest)
  KV_END_MSG_MAP()

 private:
  LRESULT OnRequest(UINT, WPARAM wparam, LPARAM, BOOL&) {
    requests.push_back(wparam);
    return 0;
  }
};

// Dispatches the thread's messages for that long.
void Pump(int milliseconds);
// Dispatches until done() holds; false when the limit passed first.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 20000);
// What a click on the row's check square sends to the page's view.
void ClickCheckSquare(CListViewCtrlEx& list, HWND view, UINT list_id, int row);

}  // namespace pagetest
