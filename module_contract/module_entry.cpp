// The library entry and the exported factory of a task-module library (compiled into each one;
// the .def file exports the factory as CreateModuleObject @1 and DllGetClassObject @2).
#include <new>

#include "module_contract/module_entry.h"
#include "toolkit/window/app_module.h"

extern "C" HRESULT __cdecl CreateModuleObject(const GUID* interface_id, IDataRecovery** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (!IsModuleInterfaceId(interface_id)) return E_NOINTERFACE;
  IDataRecovery* made = nullptr;
  try {
    made = NewModuleObject();
  } catch (const std::bad_alloc&) {
    made = nullptr;
  }
  if (made == nullptr) return E_OUTOFMEMORY;
  *object = made;
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) kvw::Module().Init(instance);
  if (reason == DLL_PROCESS_DETACH) kvw::Module().Term();
  return TRUE;
}
