/*
 * Finds four uxtheme.dll entry points once, when Instance() is first called, and forwards calls
 * through the stored pointers. GetModuleHandleW sees only a module that is already loaded, so if
 * the DLL arrives after that first call the pointers stay null for the rest of the process.
 */
#include "toolkit/items/theme_functions.h"

namespace {

// A missing export leaves the pointer null, which the wrappers test for. The step through void*
// keeps compilers from warning about a cast between unlike function types.
template <class Function>
void Resolve(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

}  // namespace

ThemeFunctions& ThemeFunctions::Instance() {
  static auto* functions = new ThemeFunctions;  // lives until the process ends
  return *functions;
}

ThemeFunctions::ThemeFunctions() {
  HMODULE library = ::GetModuleHandleW(L"uxtheme.dll");
  if (library == nullptr) return;
  Resolve(library, "OpenThemeData", open_);
  Resolve(library, "CloseThemeData", close_);
  Resolve(library, "DrawThemeBackground", draw_background_);
  Resolve(library, "SetWindowTheme", set_window_theme_);
}

const wchar_t* ThemeFunctions::ClassList(int index) { return index == 0 ? L"BUTTON" : nullptr; }

HTHEME ThemeFunctions::OpenThemeData(HWND window, const wchar_t* class_list) const {
  // Null also comes back when the theme has no match for the class list, so one check covers both.
  return open_ != nullptr ? open_(window, class_list) : nullptr;
}

HRESULT ThemeFunctions::CloseThemeData(HTHEME theme) const {
  return close_ != nullptr ? close_(theme) : E_NOTIMPL;
}

HRESULT ThemeFunctions::DrawThemeBackground(HTHEME theme, HDC dc, int part, int state,
                                            const RECT* rect, const RECT* clip) const {
  return draw_background_ != nullptr ? draw_background_(theme, dc, part, state, rect, clip)
                                     : E_NOTIMPL;
}

HRESULT ThemeFunctions::SetWindowTheme(HWND window, const wchar_t* app_name,
                                       const wchar_t* id_list) const {
  return set_window_theme_ != nullptr ? set_window_theme_(window, app_name, id_list) : E_NOTIMPL;
}
