/*
 * Keeps the names of registered window classes until Term removes them under the shared instance.
 */
#include "toolkit/window/app_module.h"

namespace kvw {

void AppModule::Init(HINSTANCE instance) { instance_ = instance; }

void AppModule::Term() {
  // Runs before instance_ is cleared, since a class is found by name and instance together.
  for (const std::wstring& name : classes_) ::UnregisterClassW(name.c_str(), instance());
  classes_.clear();
  instance_ = nullptr;
}

HINSTANCE AppModule::instance() const { return instance_ != nullptr ? instance_ : ThisModule(); }

void AppModule::RememberClass(const wchar_t* class_name) { classes_.emplace_back(class_name); }

AppModule& Module() {
  static AppModule module;
  return module;
}

HMODULE ThisModule() {
  // The address of this very function identifies the module; its reference count stays unchanged,
  // so nothing needs freeing.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace kvw
