// Velmora.dll's module object. The defragmenter window is not part of the library yet, so the
// first CreatePanel prepares the library's resources and then answers no window: the host skips
// the module.
#include "defrag/module/module_entry.h"

namespace {

class CVelmoraImpl : public IDataRecovery {
 public:
  void Destroy() override { delete this; }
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

IDataRecovery* NewModuleObject() { return new CVelmoraImpl; }
