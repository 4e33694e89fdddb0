#pragma once
// The module host: the task-module libraries beside the program, loaded into container windows
// inside the main window and shown one at a time.
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "module_contract/module_interface.h"
#include "toolkit/window/window_base.h"

// The container covers the main window's body: 800 x 563 less 10 pixels at each side, the
// 99-pixel header and the 34-pixel footer.
constexpr RECT MODULE_CONTAINER_RECT = {10, 99, 790, 529};

// Paints the window with what the view shows behind it, so that it looks transparent; what its
// shown children cover is left to them.
LRESULT PaintViewBehind(HWND window, HWND view);

// The window that module windows are made children of.
class SubModuleDlg : public kvw::WindowBase {
 public:
  HWND view = nullptr;

  KV_BEGIN_MSG_MAP(SubModuleDlg)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
  KV_END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) { return PaintViewBehind(hwnd(), view); }
};

// Covers the body without painting anything of its own and passes WM_SHELL_REQUEST from modules
// on to the main window.
class ModuleControlDlg : public kvw::WindowBase {
 public:
  explicit ModuleControlDlg(HWND main_window) : main_window_(main_window) {}
  ~ModuleControlDlg() override;
  bool Create(HWND view);
  HWND sub_window() const { return sub_.hwnd(); }

  KV_BEGIN_MSG_MAP(ModuleControlDlg)
    KV_MESSAGE_HANDLER(WM_PAINT, OnPaint)
    KV_MESSAGE_HANDLER(WM_SHELL_REQUEST, OnShellRequest)
  KV_END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) { return PaintViewBehind(hwnd(), view_); }
  LRESULT OnShellRequest(UINT msg, WPARAM wparam, LPARAM lparam, BOOL&);

  HWND main_window_;
  HWND view_ = nullptr;
  SubModuleDlg sub_;
};

class ModuleHost {
 public:
  ModuleHost();
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // The module table: Home 1 and the task modules 90 to 97, by file name.
  void FillModuleTable();
  // The containers, inside the main window's view.
  bool CreateModuleContainer(HWND main_window, HWND view);
  bool LoadModule(ModuleId id);
  void SwitchToModule(ModuleId id);
  // Shows the module of that id and hides every other; false when it is not loaded.
  bool ShowOnlyModule(ModuleId id);
  // Destroys the module of that id (every module for 0), then frees its library.
  void UnloadModules(ModuleId id);
  void BroadcastLanguage(LanguageId language);
  void SetDiskLists(disk_list* disks, disk_list* partitions);
  void BroadcastDiskLists();
  void SendModuleCommand(ModuleId id, int command);
  LRESULT OnShellRequest(WPARAM code, LPARAM argument);

  // The module's file name, empty for an id without one.
  std::wstring FileName(ModuleId id) const;
  ModuleId current_module() const { return current_; }
  bool IsLoaded(ModuleId id) const { return objects_.count(id) != 0; }
  const ModuleControlDlg* container() const { return container_.get(); }

 private:
  HWND main_window_ = nullptr;
  std::map<ModuleId, std::wstring> files_;
  std::map<ModuleId, IDataRecovery*> objects_;
  std::map<ModuleId, HMODULE> libraries_;
  ModuleId current_ = 0;
  std::unique_ptr<ModuleControlDlg> container_;
  disk_list* disks_ = nullptr;
  disk_list* partitions_ = nullptr;
};
