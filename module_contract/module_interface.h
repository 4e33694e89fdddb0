#pragma once
// What the main program and its task-module libraries share: the module interface, its id, the
// factory every module library exports and the request message modules send to the main window.
#include <windows.h>

struct disk_list;

using ModuleId = int;
using LanguageId = int;

// {5116ED1B-B745-4068-A0A7-FC549F2CB4DB}
constexpr GUID kModuleInterfaceId = {
    0x5116ED1B, 0xB745, 0x4068, {0xA0, 0xA7, 0xFC, 0x54, 0x9F, 0x2C, 0xB4, 0xDB}};

class IBaseDataRecovery {};

// The shell owns an object from the factory's answer until it calls Destroy.
class IDataRecovery : public IBaseDataRecovery {
 public:
  // Destroys the module window and deletes the object.
  virtual void Destroy() = 0;
  virtual void HidePanel() = 0;
  virtual void ShowPanel() = 0;
  // Creates the module window owned by parent (the main window) and answers it; called once.
  virtual HWND CreatePanel(HWND parent) = 0;
  virtual void ApplyLanguage(LanguageId language) = 0;
  // 0 when the shell shows the module on request, 100 for Home on SHELL_HOME_COMMAND.
  virtual void RunCommand(int command) = 0;
  virtual void SetDiskLists(disk_list* disks, disk_list* partitions) = 0;

 protected:
  virtual ~IDataRecovery() = default;
};

// Exported as "CreateModuleObject": S_OK (or another non-negative result) with a new object.
using CreateModuleObjectFunction = HRESULT(__cdecl*)(const GUID* interface_id,
                                                     IDataRecovery** object);

// WM_SHELL_REQUEST: wParam a request code, lParam its argument; the result is 0.
constexpr UINT WM_SHELL_REQUEST = WM_USER + 100;
constexpr WPARAM SHELL_APPLY_LANGUAGE = 1;  // lParam: the LanguageId
constexpr WPARAM SHELL_HOME_COMMAND = 8;
constexpr WPARAM SHELL_SHOW_MODULE_FIRST = 100;  // 100 to 107: modules 90 to 97
constexpr WPARAM SHELL_SHOW_MODULE_LAST = 107;
constexpr WPARAM SHELL_SHOW_HOME = 110;

constexpr ModuleId kHomeModule = 1;
constexpr int kHomeCommand = 100;
