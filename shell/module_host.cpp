/*
 * Loads task modules from libraries beside the program and shows at most one of them in the main
 * window's body. FillModuleTable and CreateModuleContainer have to run before LoadModule, which
 * reads the table, the main window and the container. OnShellRequest turns a request code into a
 * broadcast or a SendModuleCommand; the latter switches to the module, loading it if needed, and
 * then hands it the command. objects_ and libraries_ gain an id together, and an object is
 * destroyed before its library is freed.
 */
#include "shell/module_host.h"

#include <vector>

#include "toolkit/resources/wide_files.h"
#include "toolkit/style/bk_style.h"

namespace {

constexpr wchar_t kContainerClass[] = L"Korvalen.ModuleContainer";
constexpr wchar_t kSubModuleClass[] = L"Korvalen.SubModule";
constexpr DWORD kContainerStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

}  // namespace

ModuleControlDlg::~ModuleControlDlg() {
  if (sub_.hwnd() != nullptr) ::DestroyWindow(sub_.hwnd());
}

bool ModuleControlDlg::Create(HWND view) {
  view_ = view;
  sub_.view = view;
  // No background brush: the body of the main window shows through until a module covers it.
  kvw::RegisterClassOnce(kContainerClass, 0, ::LoadCursorW(nullptr, kArrowCursor), nullptr);
  kvw::RegisterClassOnce(kSubModuleClass, 0, ::LoadCursorW(nullptr, kArrowCursor), nullptr);
  const RECT& r = MODULE_CONTAINER_RECT;
  if (CreateBoundWindow(kContainerClass, view, &r, nullptr, kContainerStyle, WS_EX_COMPOSITED, 0) ==
      nullptr) {
    return false;
  }
  ::MoveWindow(hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  RECT client;
  ::GetClientRect(hwnd(), &client);
  if (sub_.CreateBoundWindow(kSubModuleClass, hwnd(), &client, nullptr, kContainerStyle, 0, 0) ==
      nullptr) {
    return false;
  }
  ::MoveWindow(sub_.hwnd(), 0, 0, client.right, client.bottom, TRUE);
  ::ShowWindow(sub_.hwnd(), SW_SHOW);
  ::ShowWindow(hwnd(), SW_SHOW);
  return true;
}

LRESULT PaintViewBehind(HWND window, HWND view) {
  // What a shown child covers, the child paints: the container is composited, and its children
  // are not clipped out of its paint. Covered wholly, the window has nothing to paint.
  RECT client;
  ::GetClientRect(window, &client);
  std::vector<RECT> covered;
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    RECT area;
    ::GetWindowRect(child, &area);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    RECT rest;
    // SubtractRect answers FALSE when nothing is left, here when this one child covers the whole
    // client area. The window must then be validated by hand, since without BeginPaint Windows
    // would keep sending WM_PAINT.
    if (::SubtractRect(&rest, &client, &area) == FALSE) {
      ::ValidateRect(window, nullptr);
      return 0;
    }
    covered.push_back(area);
  }
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window, &paint);
  for (const RECT& area : covered) ::ExcludeClipRect(dc, area.left, area.top, area.right, area.bottom);
  if (view != nullptr) {
    // The view draws in its own coordinates. With the container at (10, 99) of the view the origin
    // moves to (-10, -99), so the view's pixel (10, 99) lands on the container's (0, 0).
    // PRF_CLIENT alone does not ask for children, which keeps the container out of its own
    // background.
    POINT origin = {0, 0};
    ::MapWindowPoints(window, view, &origin, 1);
    POINT previous;
    ::SetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
    ::SendMessageW(view, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    ::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
  }
  ::EndPaint(window, &paint);
  return 0;
}

LRESULT ModuleControlDlg::OnShellRequest(UINT msg, WPARAM wparam, LPARAM lparam, BOOL&) {
  ::SendMessageW(main_window_, msg, wparam, lparam);
  return 0;
}

ModuleHost::ModuleHost() = default;
// Frees no module: the maps hold plain pointers and handles, so UnloadModules(0) has to come
// first.
ModuleHost::~ModuleHost() = default;

void ModuleHost::FillModuleTable() {
  // Id 0 has no file, so LoadModule refuses it and it is free to mean none in ShowOnlyModule and
  // all in UnloadModules.
  files_ = {{0, L""},
            {1, L"Home.dll"},
            {90, L"Pellaton.dll"},
            {91, L"Morsvik.dll"},
            {92, L"Talmero.dll"},
            {93, L"Birkend.dll"},
            {94, L"Soldrane.dll"},
            {95, L"Quenmar.dll"},
            {96, L"Strandex.dll"},
            {97, L"Velmora.dll"}};
}

std::wstring ModuleHost::FileName(ModuleId id) const {
  const auto file = files_.find(id);
  return file != files_.end() ? file->second : std::wstring();
}

bool ModuleHost::CreateModuleContainer(HWND main_window, HWND view) {
  main_window_ = main_window;
  container_ = std::make_unique<ModuleControlDlg>(main_window);
  return container_->Create(view);
}

bool ModuleHost::LoadModule(ModuleId id) {
  const auto file = files_.find(id);
  if (file == files_.end() || file->second.empty()) return false;
  // False here means already loaded, not failed, which is why SwitchToModule asks IsLoaded first.
  if (libraries_.count(id) != 0 || objects_.count(id) != 0) return false;
  // The whole folder name, however long: a path cut at MAX_PATH could name another folder.
  HMODULE library = ::LoadLibraryW(LongPathForm(ProgramFolder() + file->second).c_str());
  if (library == nullptr) return false;
  // A library that offers no module is freed at once, so that it is not kept loaded twice.
  auto factory = reinterpret_cast<CreateModuleObjectFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, "CreateModuleObject")));
  IDataRecovery* object = nullptr;
  if (factory == nullptr || FAILED(factory(&kModuleInterfaceId, &object)) || object == nullptr) {
    ::FreeLibrary(library);
    return false;
  }
  // From here on a failure must destroy the object before freeing the library, because the
  // object's code lives in it. The maps are filled only once the panel exists, so a module that
  // failed can be tried again.
  HWND window = object->CreatePanel(main_window_);
  if (window == nullptr) {
    object->Destroy();
    ::FreeLibrary(library);
    return false;
  }
  libraries_[id] = library;
  objects_[id] = object;
  if (container_ != nullptr) ::SetParent(window, container_->sub_window());
  ::ShowWindow(window, SW_SHOW);
  return true;
}

bool ModuleHost::ShowOnlyModule(ModuleId id) {
  bool found = false;
  for (const auto& [module_id, object] : objects_) {
    if (module_id == id) {
      object->ShowPanel();
      found = true;
    } else {
      object->HidePanel();
    }
  }
  return found;
}

// When the module cannot be loaded, ShowOnlyModule(0) matches nothing and hides every panel;
// current_ still names the id that was asked for.
void ModuleHost::SwitchToModule(ModuleId id) {
  current_ = id;
  // A module loaded late is shown alone, like one that was loaded already.
  if (IsLoaded(id) || LoadModule(id)) ShowOnlyModule(id);
  else ShowOnlyModule(0);
}

void ModuleHost::UnloadModules(ModuleId id) {
  if (id == 0) {
    // Every object is destroyed before the first library is freed, so no Destroy runs after
    // another module's code has gone.
    for (const auto& entry : objects_) entry.second->Destroy();
    objects_.clear();
    for (const auto& entry : libraries_) ::FreeLibrary(entry.second);
    libraries_.clear();
    return;
  }
  const auto object = objects_.find(id);
  if (object != objects_.end()) {
    object->second->Destroy();
    objects_.erase(object);
  }
  const auto library = libraries_.find(id);
  if (library != libraries_.end()) {
    ::FreeLibrary(library->second);
    libraries_.erase(library);
  }
}

void ModuleHost::BroadcastLanguage(LanguageId language) {
  for (const auto& entry : objects_) entry.second->ApplyLanguage(language);
}

// Only stores the pointers; modules get them at BroadcastDiskLists, and nothing in this class
// frees them.
void ModuleHost::SetDiskLists(disk_list* disks, disk_list* partitions) {
  disks_ = disks;
  partitions_ = partitions;
}

void ModuleHost::BroadcastDiskLists() {
  for (const auto& entry : objects_) entry.second->SetDiskLists(disks_, partitions_);
}

void ModuleHost::SendModuleCommand(ModuleId id, int command) {
  // Ids from 100 up get the command without being shown. If the module is still not loaded after
  // the switch, the command is dropped.
  if (id < 100) SwitchToModule(id);
  const auto object = objects_.find(id);
  if (object != objects_.end()) object->second->RunCommand(command);
}

LRESULT ModuleHost::OnShellRequest(WPARAM code, LPARAM argument) {
  if (code == SHELL_APPLY_LANGUAGE) {
    BroadcastLanguage(LanguageId(argument));
  } else if (code == SHELL_HOME_COMMAND) {
    SendModuleCommand(kHomeModule, kHomeCommand);
  } else if (code >= SHELL_SHOW_MODULE_FIRST && code <= SHELL_SHOW_MODULE_LAST) {
    // Codes 100 to 107 stand for modules 90 to 97: code 107 gives 90 + 107 - 100 = 97,
    // Velmora.dll. A code that matches no branch is ignored.
    SendModuleCommand(ModuleId(90 + code - SHELL_SHOW_MODULE_FIRST), 0);
  } else if (code == SHELL_SHOW_HOME) {
    SendModuleCommand(kHomeModule, 0);
  }
  return 0;
}
