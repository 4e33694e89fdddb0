#pragma once
// Driving toolkit dialogs in the view tests: the demo look, an open (modeless) demo dialog,
// mouse input at view coordinates and screenshots of the view.
#include <memory>
#include <vector>

#include "toolkit/demo/demo_dialog.h"

namespace guitest {

// Common controls, the demo skins and styles, and string 5 of the demo layout; once a process.
void PrepareDemo();

// A demo dialog made from a layout without running its loop, shown at the screen's top-left.
class OpenDialog {
 public:
  explicit OpenDialog(int layout = kDemoLayout);
  ~OpenDialog();
  CDemoDlg& dialog() { return *dialog_; }
  HWND view() { return dialog_->GetViewWindow(); }
  CBkWindow* item(int id) { return dialog_->view().FindItemById(id); }

 private:
  std::unique_ptr<CDemoDlg> dialog_;
};

POINT CentreOf(const CBkWindow* item);
// The cursor goes to the point too, so the system's own mouse tracking agrees with the input.
void MoveTo(HWND view, POINT at);
void Press(HWND view, POINT at);
void Release(HWND view, POINT at);
void Click(HWND view, POINT at);
// Dispatches what is waiting in the thread's queue.
void PumpPending();
// The ids of the item clicks the dialog received, in order (the pointer of the test display may
// add mouse notifications of its own, so tests of clicks look at clicks only).
std::vector<int> ClickedItems(const CDemoDlg& dialog);
// Saves what the view shows as screenshots/<name>.png under the build folder.
bool SaveScreenshot(HWND view, const wchar_t* name);

}  // namespace guitest
