// Velmora.dll's module object: the defragmenter page, made on the first CreatePanel. Its
// destruction stops a running job and ends the workers before Destroy returns, so the host can
// free the library afterwards.
#include <cstdarg>
#include <cstdio>

#include "module_contract/module_entry.h"
#include "defrag/module/page/velmora_dialog.h"

IDataRecovery* NewModuleObject() { return new PanelModuleObject<CVelmoraDlg>; }

// Exported as vsnprintf: C99 results (the length the whole text needs, the text cut and
// terminated) whatever C library the host carries.
extern "C" int __cdecl velmora_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}
