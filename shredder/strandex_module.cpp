// Strandex.dll's module object: it makes the shredder page on the first CreatePanel and passes
// the host's requests on to it. Destroy waits for shredding threads still at work (each finishes
// its current file), so the host can free the library afterwards.
#include "module_contract/module_entry.h"
#include "shredder/shred_worker.h"
#include "shredder/shredder_dialog.h"

namespace {

class CStrandexImpl : public PanelModuleObject<CStrandexDlg> {
  void BeforeDestroy() override { StopShredWorkers(); }
};

}  // namespace

IDataRecovery* NewModuleObject() { return new CStrandexImpl; }
