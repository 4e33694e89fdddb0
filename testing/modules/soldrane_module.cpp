// The engine-driving stand-in for Soldrane.dll. Like a real task module it reaches the recovery
// engine only through the functions Korvalen.exe exports (it links the program's import
// library, so it loads only into Korvalen.exe). Shown with RunCommand 0, it takes the volume that
// soldrane.ini beside the program names from the partition list the shell handed over and runs,
// one after another, the partition image, carving, the quick search and the deep search on it.
// Every job message its window receives is logged as "message <msg> <wParam> <lParam>", and
// "finished" after the deep search's last one.
//
// soldrane.ini:  [road]  volume=\\.\M:  image=<image file>  carving=<folder, ending in \>
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/job_messages.h"
#include "engine/disk/tables/partition_record.h"
#include "module_contract/module_interface.h"
#include "testing/modules/standin_log.h"
#include "testing/modules/standin_protocol.h"
#include "toolkit/resources/wide_files.h"

extern "C" {
int qmx_StartDiskImage(disk_record* disk, partition_record* partition, const char* path, HWND window);
int qmx_carvelo_StartSearchUnFiles(disk_record* disk, partition_record* partition, HWND window,
                                   const char* folder);
int qmx_StartQuicklySearchPartition(disk_record* disk, HWND window);
int qmx_StartDeeplySearchPartition(disk_record* disk, HWND window);
}

namespace {

using standin::Log;
using standin::LogNumber;

constexpr wchar_t kPanelClass[] = L"KorvalenSoldranePanel";
HMODULE self = nullptr;

// A value of soldrane.ini in the ANSI code page, as the engine takes paths.
std::string Setting(const wchar_t* key) {
  wchar_t value[1024] = L"";
  ::GetPrivateProfileStringW(L"road", key, L"", value, 1024,
                             (ProgramFolder() + L"soldrane.ini").c_str());
  char ansi[2048] = "";
  ::WideCharToMultiByte(CP_ACP, 0, value, -1, ansi, sizeof(ansi), nullptr, nullptr);
  return ansi;
}

class SoldraneModule : public IDataRecovery {
 public:
  void Destroy() override {
    Log("Destroy");
    if (window_ != nullptr) ::DestroyWindow(window_);
    delete this;
  }
  void HidePanel() override { ::ShowWindow(window_, SW_HIDE); }
  void ShowPanel() override { ::ShowWindow(window_, SW_SHOW); }
  HWND CreatePanel(HWND parent) override {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = self;
    wc.hbrBackground = ::CreateSolidBrush(kStandinColour);
    wc.lpszClassName = kPanelClass;
    ::RegisterClassExW(&wc);
    window_ = ::CreateWindowExW(0, kPanelClass, L"Soldrane.dll", WS_POPUP, 0, 0, kStandinSize.cx,
                                kStandinSize.cy, parent, nullptr, self, this);
    return window_;
  }
  void ApplyLanguage(LanguageId) override {}
  void RunCommand(int command) override {
    LogNumber("RunCommand", command);
    if (command == 0 && !started_) Start();
  }
  void SetDiskLists(disk_list*, disk_list* partitions) override { partitions_ = partitions; }

 private:
  static LRESULT CALLBACK PanelProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* module = reinterpret_cast<SoldraneModule*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (module != nullptr && msg >= WM_QUICK_SEARCH_DONE && msg <= WM_UNDELETE_FILE_LIST) {
      module->OnJobMessage(msg, wparam, lparam);
      return 0;
    }
    return ::DefWindowProcW(window, msg, wparam, lparam);
  }

  // The volume is its own partition: a drive letter is one volume.
  void Start() {
    started_ = true;
    const std::string volume = Setting(L"volume");
    for (disk_list* node = partitions_; node != nullptr && disk_ == nullptr; node = node->next) {
      if (node->disk->device_name != nullptr && volume == node->disk->device_name) disk_ = node->disk;
    }
    if (disk_ == nullptr) {
      Log("no volume");
      return;
    }
    partition_ = partition_record{};
    partition_.part_size = disk_->disk_size;
    partition_.scheme = disk_->scheme;
    partition_.status = STATUS_PRIMARY;
    partition_.order = ORDER_NONE;
    image_ = Setting(L"image");
    carving_ = Setting(L"carving");
    LogNumber("StartDiskImage", qmx_StartDiskImage(disk_, &partition_, image_.c_str(), window_));
  }

  void OnJobMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    char line[96];
    std::snprintf(line, sizeof(line), "message %u %llu %lld", msg, static_cast<unsigned long long>(wparam),
                  static_cast<long long>(lparam));
    Log(line);
    // The lists the searches send belong to the engine's allocator, which no export frees: the
    // stand-in leaves them.
    if (msg == WM_IMAGE_DONE) {
      LogNumber("StartSearchUnFiles",
              qmx_carvelo_StartSearchUnFiles(disk_, &partition_, window_, carving_.c_str()));
    } else if (msg == WM_CARVE_DONE) {
      LogNumber("StartQuicklySearchPartition", qmx_StartQuicklySearchPartition(disk_, window_));
    } else if (msg == WM_QUICK_SEARCH_DONE) {
      LogNumber("StartDeeplySearchPartition", qmx_StartDeeplySearchPartition(disk_, window_));
    } else if (msg == WM_DEEP_SEARCH_PROGRESS && wparam == DEEP_SEARCH_FINISHED) {
      Log("finished");
    }
  }

  HWND window_ = nullptr;
  bool started_ = false;
  disk_list* partitions_ = nullptr;
  disk_record* disk_ = nullptr;
  partition_record partition_{};
  std::string image_;
  std::string carving_;
};

}  // namespace

extern "C" HRESULT __cdecl CreateModuleObject(const GUID* interface_id, IDataRecovery** object) {
  if (object == nullptr) return E_INVALIDARG;
  if (interface_id == nullptr || !IsEqualGUID(*interface_id, kModuleInterfaceId)) return E_NOINTERFACE;
  *object = new SoldraneModule;
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    standin::SetLibrary(instance);
  }
  if (reason == DLL_PROCESS_DETACH) ::UnregisterClassW(kPanelClass, self);
  return TRUE;
}
