// Velmora.dll's module object: the defragmenter page, made on the first CreatePanel. Its
// destruction stops a running job and ends the workers before Destroy returns, so the host can
// free the library afterwards.
#include "defrag/module/module_entry.h"
#include "defrag/module/page/velmora_dialog.h"

IDataRecovery* NewModuleObject() { return new PanelModuleObject<CVelmoraDlg>; }
