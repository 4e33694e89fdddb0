// Velmora.dll's module object: it makes the defragmenter page on the first CreatePanel and passes
// the host's requests on to it. Destroy ends the page, and with it any running job and the
// workers, before it returns, so the host can free the library afterwards.
#include <memory>
#include <new>

#include "defrag/module/module_entry.h"
#include "defrag/module/page/velmora_dialog.h"

namespace {

class CVelmoraImpl : public IDataRecovery {
 public:
  void Destroy() override {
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
    auto window = std::unique_ptr<CVelmoraDlg>(new (std::nothrow) CVelmoraDlg);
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

 private:
  std::unique_ptr<CVelmoraDlg> window_;
};

}  // namespace

IDataRecovery* NewModuleObject() { return new CVelmoraImpl; }
