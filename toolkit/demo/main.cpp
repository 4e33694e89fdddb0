// The toolkit demo: shows the test layout with every item kind. Not a deliverable.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "toolkit/demo/demo_dialog.h"
#include "toolkit/resources/string_table.h"
#include "toolkit/window/app_module.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  ::CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  kvw::Module().Init(instance);
  BkString::Set(5, L"Texts come from the string table: this is string 5.");
  int result = 1;
  if (LoadDemoLook()) {
    CDemoDlg dialog;
    result = int(dialog.RunModal());
  }
  kvw::Module().Term();
  ::CoUninitialize();
  return result;
}
