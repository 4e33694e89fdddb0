#include "defrag/module/controls/first_show.h"

#include <exception>
#include <utility>

#include "defrag/module/controls/message_box.h"

// The object's address is the timer id: no id of the page's own timers can equal it.
UINT_PTR FirstShowWork::timer_id() const { return reinterpret_cast<UINT_PTR>(this); }

void FirstShowWork::Start(HWND page, std::function<void()> work) {
  work_ = std::move(work);
  if (::IsWindowVisible(page)) RunPending(page);
  else ::SetTimer(page, timer_id(), USER_TIMER_MINIMUM, nullptr);
}

bool FirstShowWork::OnMessage(HWND page, UINT msg, WPARAM wparam) {
  if (msg == WM_SHOWWINDOW) {
    // Shown where it is seen: a move to a parent that is hidden itself shows nothing yet.
    const HWND parent = ::GetParent(page);
    if (wparam != 0 && (parent == nullptr || ::IsWindowVisible(parent))) RunPending(page);
    return false;
  }
  if (msg != WM_TIMER || wparam != timer_id()) return false;
  RunPending(page);
  return true;
}

void FirstShowWork::RunPending(HWND page) {
  if (!work_) return;
  ::KillTimer(page, timer_id());
  // Taken out first: the work may show windows, which comes back here.
  const std::function<void()> work = std::move(work_);
  work_ = nullptr;
  // Part of the page's initialisation: what stops it is shown as there.
  try {
    work();
  } catch (const std::exception& failure) {
    ShowModuleFailure(failure);
  }
}
