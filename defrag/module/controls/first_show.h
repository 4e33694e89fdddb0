#pragma once
// Work that a task page made hidden (as the main window makes every page at start) does once it
// is first seen: when it is shown inside a visible parent or, at the latest, once the program has
// painted (timers come after paints). Its list loads the common controls, which take longer than
// the main window's whole first frame, and its workers take a good part of it. An exception that
// stops the work shows in the module's message box, as one that stops the page's initialisation.
#include <windows.h>

#include <functional>

class FirstShowWork {
 public:
  // From WM_INITDIALOG: the work runs at once when the page is seen already.
  void Start(HWND page, std::function<void()> work);
  // From WM_SHOWWINDOW and WM_TIMER: true when the message was its own timer's, which the page
  // then handles no further.
  bool OnMessage(HWND page, UINT msg, WPARAM wparam);

 private:
  UINT_PTR timer_id() const;
  void RunPending(HWND page);

  std::function<void()> work_;
};
