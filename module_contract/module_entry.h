#pragma once
// What both task-module libraries (the defragmenter and the shredder) share around their module
// object: the interface-id check, the first-window preparation and the tab-page selection.
#include <memory>
#include <new>

#include "module_contract/module_interface.h"

class CBkDialogView;

// True when the 16 bytes at id are the module interface id; a null id is another id.
bool IsModuleInterfaceId(const GUID* id);

// What the first CreatePanel does before it makes the window: the language from the settings
// file, the default font, the library's skins (XML 100) and styles (XML 101), and the rich-edit
// library, loaded here rather than at library attach (the loader lock is held there).
void PrepareModuleWindow();

// Selects that page of the layout's tab control 136; false without such an item, when the item is
// no tab control, or when the tab control refuses the page.
bool SelectTabPage(CBkDialogView& view, int page);

// The module object of this library, made by the exported factory; each library defines it.
IDataRecovery* NewModuleObject();

// The module object of a library whose window is one toolkit dialog: the first CreatePanel
// prepares the library's resources and makes the dialog; later requests go to it. Destroy ends
// the dialog's window (and with it whatever the window runs) before it deletes the object.
template <class Dialog>
class PanelModuleObject : public IDataRecovery {
 public:
  void Destroy() override {
    BeforeDestroy();
    if (window_ != nullptr && window_->hwnd() != nullptr) ::DestroyWindow(window_->hwnd());
    window_.reset();
    delete this;
  }
  void HidePanel() override {
    if (window_ != nullptr) ::ShowWindow(window_->hwnd(), SW_HIDE);
  }
  void ShowPanel() override {
    if (window_ != nullptr) ::ShowWindow(window_->hwnd(), SW_SHOW);
  }
  HWND CreatePanel(HWND parent) override {
    if (window_ != nullptr) {
      window_->SetHostWindow(parent);
      return ::GetParent(window_->hwnd());
    }
    PrepareModuleWindow();
    auto window = std::unique_ptr<Dialog>(new (std::nothrow) Dialog);
    if (window == nullptr) return nullptr;
    HWND made = window->CreateToolkitDialog(parent, nullptr);
    if (made == nullptr) return nullptr;
    window->SetHostWindow(parent);
    window_ = std::move(window);
    return made;
  }
  void ApplyLanguage(LanguageId language) override {
    if (window_ != nullptr) window_->ApplyLanguage(language);
  }
  void RunCommand(int command) override {
    if (window_ != nullptr && (command == 0 || command == 1)) SelectTabPage(window_->view(), command);
  }
  void SetDiskLists(disk_list* disks, disk_list* partitions) override {
    if (window_ != nullptr) window_->SetDiskLists(disks, partitions);
  }

 protected:
  // What must end before the window goes (threads of the library's own).
  virtual void BeforeDestroy() {}

 private:
  std::unique_ptr<Dialog> window_;
};
