/*
 * Drives a demo dialog from the test's own thread without a modal loop. OpenDialog creates and
 * shows the dialog, then empties the queue so that posted start-up work is done before the test
 * goes on. The mouse helpers send their messages straight to the view, so its handlers have run
 * when the call returns; anything those handlers post waits for PumpPending.
 */
#include "toolkit/demo/demo_driver_test_support.h"

#include <commctrl.h>

#include <string>

#include "toolkit/gdiplus_api.h"
#include "toolkit/resources/string_table.h"

namespace guitest {

void PrepareDemo() {
  // The work sits in a static's initialiser, so later calls do nothing, even after a failed load.
  static const bool prepared = [] {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    BkString::Set(5, L"Texts come from the string table: this is string 5.");
    return LoadDemoLook();
  }();
  (void)prepared;
}

OpenDialog::OpenDialog(int layout) : dialog_(std::make_unique<CDemoDlg>(layout)) {
  PrepareDemo();
  // A move command passed on would enter the system's own loop and hold up the test.
  dialog_->swallow_system_commands = true;
  // Even an empty handler keeps clicks on items 1 and 2 from ending the dialog.
  dialog_->on_click = [](CDemoDlg&, int) {};
  HWND window = dialog_->CreateToolkitDialog(nullptr, nullptr);
  if (window == nullptr) return;
  ::ShowWindow(window, SW_SHOW);
  ::UpdateWindow(window);
  PumpPending();
}

OpenDialog::~OpenDialog() {
  // The window goes while dialog_ is still alive to receive its last messages.
  if (dialog_->hwnd() != nullptr) ::DestroyWindow(dialog_->hwnd());
  PumpPending();
}

POINT CentreOf(const CBkWindow* item) {
  const RECT& r = item->rect();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void MoveTo(HWND view, POINT at) {
  // ClientToScreen overwrites its argument, and the message below still needs the view
  // coordinates.
  POINT screen = at;
  ::ClientToScreen(view, &screen);
  ::SetCursorPos(screen.x, screen.y);
  ::SendMessageW(view, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
}

void Press(HWND view, POINT at) {
  ::SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
}

void Release(HWND view, POINT at) { ::SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y)); }

void Click(HWND view, POINT at) {
  MoveTo(view, at);
  Press(view, at);
  Release(view, at);
}

void PumpPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message is put back for an outer loop; without the return this loop would fetch it
    // again forever.
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(int(message.wParam));
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

std::vector<int> ClickedItems(const CDemoDlg& dialog) {
  std::vector<int> items;
  for (const CDemoDlg::Notification& n : dialog.notifications) {
    if (n.code == TKN_ITEMCLICK) items.push_back(n.item_id);
  }
  return items;
}

bool SaveScreenshot(HWND view, const wchar_t* name) {
  RECT client;
  ::GetClientRect(view, &client);
  // Read from the screen, so the real child windows are in the picture too.
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
  // Kept so the bitmap can be selected out again: GDI+ must not be given one that is still in a
  // device context.
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  POINT origin = {0, 0};
  ::ClientToScreen(view, &origin);
  ::BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
  ::ReleaseDC(nullptr, screen);
  ::SelectObject(memory, previous);
  ::DeleteDC(memory);

  const std::wstring folder = L"" KV_SCREENSHOT_DIR;
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring path = folder + L"\\" + name + L".png";
  // The PNG encoder of GDI+.
  const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
  bool saved = false;
  {
    // The inner scope ends this image before the bitmap it was made from is deleted.
    Gdiplus::Bitmap image(bitmap, nullptr);
    saved = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  ::DeleteObject(bitmap);
  return saved;
}

}  // namespace guitest
