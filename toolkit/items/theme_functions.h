#pragma once
// ThemeFunctions: the visual-style entry points, taken only from a uxtheme.dll the process has
// already loaded; each wrapper reports "missing" when its entry point is not there.
#include <windows.h>
#include <uxtheme.h>

class ThemeFunctions {
 public:
  static ThemeFunctions& Instance();

  // Index 0 names "BUTTON"; any other index gives none.
  static const wchar_t* ClassList(int index);

  HTHEME OpenThemeData(HWND window, const wchar_t* class_list) const;
  HRESULT CloseThemeData(HTHEME theme) const;
  HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect,
                              const RECT* clip) const;
  HRESULT SetWindowTheme(HWND window, const wchar_t* app_name, const wchar_t* id_list) const;

 private:
  ThemeFunctions();

  HTHEME(WINAPI* open_)(HWND, LPCWSTR) = nullptr;
  HRESULT(WINAPI* close_)(HTHEME) = nullptr;
  HRESULT(WINAPI* draw_background_)(HTHEME, HDC, int, int, const RECT*, const RECT*) = nullptr;
  HRESULT(WINAPI* set_window_theme_)(HWND, LPCWSTR, LPCWSTR) = nullptr;
};
