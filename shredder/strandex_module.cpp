// Strandex.dll's module object. The shredder page is not part of the library yet: the first
// CreatePanel prepares the library's resources and answers no window, and the host skips the
// module. Destroy waits for shredding threads still at work, so the host can free the library.
#include "defrag/module/module_entry.h"
#include "shredder/shred_worker.h"

namespace {

class CStrandexImpl : public IDataRecovery {
 public:
  void Destroy() override {
    StopShredWorkers();
    delete this;
  }
  void HidePanel() override {}
  void ShowPanel() override {}
  HWND CreatePanel(HWND) override {
    PrepareModuleWindow();
    return nullptr;
  }
  void ApplyLanguage(LanguageId) override {}
  void RunCommand(int) override {}
  void SetDiskLists(disk_list*, disk_list*) override {}
};

}  // namespace

IDataRecovery* NewModuleObject() { return new CStrandexImpl; }
