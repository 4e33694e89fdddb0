/*
 * Shows one splash window at a time, painted from the OEM picture or as a plain panel, with a
 * title and a status line. ShowSplash creates the window or reuses it, then handles the messages
 * waiting for it, so it paints without the caller running a message loop. Closing, whether by
 * HideSplash, a click, a key or the timer, goes through DestroyWindow, and the window procedure
 * frees the shared object on WM_NCDESTROY. The next ShowSplash then makes a new window. The shared
 * state has no lock, so the calls belong on one thread.
 */
#include "shell/splash_window.h"

#include <memory>
#include <string>

#include "drawing/lumarel.h"
#include "module_contract/oem_resources.h"
#include "shell/product_info.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/resources/wide_files.h"
#include "toolkit/window/app_module.h"

namespace {

constexpr wchar_t kClassName[] = L"SplashScreen";
constexpr UINT_PTR kCloseTimer = 1;
constexpr int kTitleString = 201;
constexpr COLORREF kTitleColour = 0xC8C8C8;
constexpr COLORREF kStatusColour = 0x808080;
// Dark enough for the grey status line to keep 4.5:1 against it.
constexpr COLORREF kPlainPanelColour = RGB(0x0E, 0x13, 0x1A);
constexpr int kClearTypeGridFit = 5;
constexpr int kTextPoints = 9;

class CSplashScreen {
 public:
  explicit CSplashScreen(HWND owner) : owner_(owner) {}
  virtual ~CSplashScreen() = default;

  bool Create();
  void Paint();
  HWND window() const { return window_; }
  HWND owner() const { return owner_; }

 private:
  HWND owner_;
  HWND window_ = nullptr;
  Gdiplus::Image* picture_ = nullptr;  // owned by OEMResManager
  SIZE size_ = kPlainSplashSize;
  // Read once when the object is made, so repaints reuse it.
  ProductInfo info_ = ReadProductInfo(ProgramFilePath());
};

// Set before the window is created and cleared in WM_NCDESTROY, so it can turn null while a
// message is dispatched.
CSplashScreen* splash = nullptr;
std::unique_ptr<std::wstring> status_text;
// Stays set after a splash closes, because registering the same class name a second time would
// fail.
ATOM class_atom = 0;

void ReportError(const wchar_t* pattern) {
  wchar_t text[128];
  swprintf(text, 128, pattern, int(::GetLastError()));
  ::MessageBoxW(splash != nullptr ? splash->window() : nullptr, text, L"Korvalen", MB_ICONERROR);
}

LRESULT CALLBACK SplashProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT:
      // A paint for a window that is not the current splash is only validated; otherwise Windows
      // would keep sending WM_PAINT.
      if (splash != nullptr && splash->window() == window) splash->Paint();
      else ::ValidateRect(window, nullptr);
      return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_TIMER:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      HideSplash();
      return 0;
    case WM_NCDESTROY:
      // While CreateWindowExW runs, window() is still null, so a creation that fails leaves the
      // object for ShowSplash to delete.
      if (splash != nullptr && splash->window() == window) {
        delete splash;
        splash = nullptr;
        status_text.reset();
      }
      return 0;
    default:
      return ::DefWindowProcW(window, msg, wparam, lparam);
  }
}

bool CSplashScreen::Create() {
  HINSTANCE instance = kvw::Module().instance() != nullptr ? kvw::Module().instance() : ::GetModuleHandleW(nullptr);
  // GetOemSplashImage starts GDI+ before it decodes the picture.
  Gdiplus::Image* picture = GetOEMResManager().GetOemSplashImage();
  // A missing or unusable picture leaves picture_ null, which Paint tests for, and size_ at the
  // plain panel's size.
  if (picture != nullptr && picture->GetLastStatus() == Gdiplus::Ok && picture->GetWidth() > 0 &&
      picture->GetHeight() > 0) {
    picture_ = picture;
    size_ = {LONG(picture->GetWidth()), LONG(picture->GetHeight())};
  }
  if (class_atom == 0) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SplashProc;
    wc.hInstance = instance;
    // Beside the program, not from the working folder: a file there could be anyone's.
    wc.hIcon = static_cast<HICON>(::LoadImageW(nullptr, (ProgramFolder() + L"logo.ico").c_str(), IMAGE_ICON, 0, 0,
                                               LR_LOADFROMFILE | LR_DEFAULTSIZE));
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    class_atom = ::RegisterClassExW(&wc);
    if (class_atom == 0) {
      ReportError(L"Failed to register class - error %d");
      return false;
    }
  }
  RECT around;
  ::GetWindowRect(owner_ != nullptr ? owner_ : ::GetDesktopWindow(), &around);
  // Centred on the owner, or on the desktop without one: an owner from 100 to 900 and a width of
  // 480 give 100 + 400 - 240 = 260.
  const int x = around.left + (around.right - around.left) / 2 - size_.cx / 2;
  const int y = around.top + (around.bottom - around.top) / 2 - size_.cy / 2;
  window_ = ::CreateWindowExW(0, kClassName, L"", WS_POPUP | WS_VISIBLE, x, y, size_.cx, size_.cy, owner_, nullptr,
                              instance, this);
  if (window_ == nullptr) {
    ReportError(L"Failed to create window- error %d");
    return false;
  }
  if (owner_ == nullptr) ::SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return true;
}

void CSplashScreen::Paint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window_, &paint);
  {
    // The enclosing block destroys the Graphics object before the device context is drawn on
    // directly and given back by EndPaint.
    Gdiplus::Graphics graphics(dc);
    if (picture_ != nullptr) {
      graphics.DrawImage(picture_, 0, 0, size_.cx, size_.cy);
    } else {
      Gdiplus::SolidBrush panel(Gdiplus::Color(GetRValue(kPlainPanelColour), GetGValue(kPlainPanelColour),
                                               GetBValue(kPlainPanelColour)));
      graphics.FillRectangle(&panel, 0, 0, size_.cx, size_.cy);
    }
    if (const std::wstring* title = LookupString(kTitleString)) {
      DrawGdiText(&graphics, dc, title->c_str(), kTitleColour, kClearTypeGridFit, 0, RECT{120, 239, 300, 269},
                  kTextPoints, 0, 0);
    }
    if (status_text != nullptr) {
      DrawGdiText(&graphics, dc, status_text->c_str(), kStatusColour, kClearTypeGridFit, 0,
                  RECT{240, 160, size_.cx, 230}, kTextPoints, 0, 0);
    }
  }
  // An OEM picture carries its own product lines; the plain panel shows the program's.
  if (picture_ == nullptr) DrawInformationBlock(dc, info_, size_.cx);
  ::EndPaint(window_, &paint);
}

}  // namespace

void ShowSplash(HWND owner, const wchar_t* status, UINT milliseconds) {
  // Replaced before the window is created or repainted, so the next paint already has the new
  // text.
  status_text = status != nullptr ? std::make_unique<std::wstring>(status) : nullptr;
  if (splash == nullptr) {
    splash = new CSplashScreen(owner);
    if (!splash->Create()) {
      delete splash;
      splash = nullptr;
      return;
    }
  }
  if (owner != nullptr) ::UpdateWindow(owner);
  // Held in a local because the messages dispatched below may delete splash.
  HWND window = splash->window();
  // Setting the same timer id again restarts the time; a call with 0 leaves an earlier timer
  // running.
  if (milliseconds != 0) ::SetTimer(window, kCloseTimer, milliseconds, nullptr);
  // The status is also the window's text, so that tools reading windows (and tests) see it.
  ::SetWindowTextW(window, status_text != nullptr ? status_text->c_str() : L"");
  ::ShowWindow(window, SW_SHOW);
  ::UpdateWindow(window);
  ::InvalidateRect(window, nullptr, FALSE);
  // Only the splash's own messages: a queued click or key may close it on the way.
  MSG message;
  // Tested again before each message, since the previous one may have closed the splash.
  while (splash != nullptr && splash->window() == window &&
         ::PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void HideSplash() {
  if (splash == nullptr) return;
  // Read before DestroyWindow, which deletes splash through WM_NCDESTROY. The owner is then
  // repainted where the splash covered it.
  HWND owner = splash->owner();
  ::DestroyWindow(splash->window());
  if (owner != nullptr) ::UpdateWindow(owner);
}

HWND SplashWindow() { return splash != nullptr ? splash->window() : nullptr; }
