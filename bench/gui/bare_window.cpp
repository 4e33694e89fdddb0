// The benchmark's yardstick: a bare 800 x 563 Win32 window, centred like Korvalen's main window,
// that fills itself with the main window's footer colour and draws one line in its header colour
// through the probe's header point, so that the probe's pixel check fits it unchanged.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(window, &paint);
    HBRUSH fill = ::CreateSolidBrush(RGB(0xE9, 0xED, 0xF2));
    ::FillRect(dc, &paint.rcPaint, fill);
    ::DeleteObject(fill);
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0x1F, 0x4E, 0x79));
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::MoveToEx(dc, 0, 50, nullptr);
    ::LineTo(dc, 800, 50);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
    ::EndPaint(window, &paint);
    return 0;
  }
  if (msg == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, msg, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.lpszClassName = L"KorvalenBareWindow";
  ::RegisterClassExW(&wc);
  constexpr int kWidth = 800, kHeight = 563;
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - kWidth + 1) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - kHeight + 1) / 2;
  HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"Bare window", WS_POPUP | WS_VISIBLE, left, top,
                                  kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
