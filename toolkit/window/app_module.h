#pragma once
// The application module: the instance handle under which this build of the window layer
// registers its window classes, started by the program (or module library) and ended before it
// unloads, which removes those classes again.
#include <windows.h>

#include <string>
#include <vector>

namespace kvw {

class AppModule {
 public:
  void Init(HINSTANCE instance);
  void Term();
  // The instance given to Init, else the module this code is linked into.
  HINSTANCE instance() const;
  void RememberClass(const wchar_t* class_name);

 private:
  HINSTANCE instance_ = nullptr;
  std::vector<std::wstring> classes_;
};

AppModule& Module();
// The module (program or library) this build of the code is linked into.
HMODULE ThisModule();

}  // namespace kvw
