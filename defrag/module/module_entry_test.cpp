// The task-module libraries as the host meets them: the factory under both export names and
// ordinals, its answers for bad arguments, and the module object before it has a window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "module_contract/module_interface.h"

namespace {

struct Library {
  const wchar_t* file;
  // Whether the first CreatePanel gives a window in this build of the library.
  bool has_window;
};

class ModuleLibrary : public ::testing::TestWithParam<Library> {
 protected:
  // The wide empty literal in front of the macro makes the joined path a wide string. The altered
  // search path makes Windows look for the library's own dependencies beside the library, not
  // beside the test program.
  void SetUp() override {
    const std::wstring path = std::wstring(L"" KV_MODULE_DIR) + L"\\" + GetParam().file;
    library_ = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(library_, nullptr) << ::GetLastError();
    factory_ = reinterpret_cast<CreateModuleObjectFunction>(
        reinterpret_cast<void*>(::GetProcAddress(library_, "CreateModuleObject")));
    ASSERT_NE(factory_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when no library may be loaded.
    if (library_ != nullptr) ::FreeLibrary(library_);
  }

  HMODULE library_ = nullptr;
  CreateModuleObjectFunction factory_ = nullptr;
};

TEST_P(ModuleLibrary, OneFactoryUnderBothNamesAndOrdinals) {
  const FARPROC by_name = ::GetProcAddress(library_, "DllGetClassObject");
  EXPECT_EQ(reinterpret_cast<void*>(factory_), reinterpret_cast<void*>(by_name));
  EXPECT_EQ(::GetProcAddress(library_, MAKEINTRESOURCEA(1)), by_name);
  EXPECT_EQ(::GetProcAddress(library_, MAKEINTRESOURCEA(2)), by_name);
}

// A null output pointer is answered with E_INVALIDARG even when the id is wrong too, so the
// pointer is judged before the id. With a usable pointer, a wrong or null id gives E_NOINTERFACE
// and the pointer keeps its old value.
TEST_P(ModuleLibrary, FactoryRefusesBadArgumentsAndLeavesThePointer) {
  GUID other = kModuleInterfaceId;
  // One bit in the last byte differs, so a comparison that stopped before the sixteenth byte would
  // take this id for the right one.
  other.Data4[7] ^= 1;
  // An address that is compared but not dereferenced; null would not show whether the factory had
  // cleared the pointer.
  IDataRecovery* const marker = reinterpret_cast<IDataRecovery*>(0x1234);
  struct Case {
    const GUID* id;
    bool null_out;
    HRESULT expected;
  } const cases[] = {
      {&other, true, E_INVALIDARG},
      {nullptr, true, E_INVALIDARG},
      {&kModuleInterfaceId, true, E_INVALIDARG},
      {&other, false, E_NOINTERFACE},
      {nullptr, false, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    IDataRecovery* object = marker;
    EXPECT_EQ(factory_(c.id, c.null_out ? nullptr : &object), c.expected);
    EXPECT_EQ(object, marker);
  }
}

// The host may call these before CreatePanel, so each must cope with having no window, and
// RunCommand with a number such as -1.
TEST_P(ModuleLibrary, ObjectBeforeItsWindowDoesNothingAndDestroys) {
  IDataRecovery* object = nullptr;
  ASSERT_EQ(factory_(&kModuleInterfaceId, &object), S_OK);
  ASSERT_NE(object, nullptr);
  object->HidePanel();
  object->ShowPanel();
  object->ApplyLanguage(803);
  for (int command : {0, 1, 2, -1}) object->RunCommand(command);
  object->SetDiskLists(nullptr, nullptr);
  object->Destroy();
}

TEST_P(ModuleLibrary, FirstPanelAsTheLibraryBuildsIt) {
  IDataRecovery* object = nullptr;
  ASSERT_EQ(factory_(&kModuleInterfaceId, &object), S_OK);
  HWND window = object->CreatePanel(::GetDesktopWindow());
  EXPECT_EQ(window != nullptr, GetParam().has_window);
  object->Destroy();
  // Destroy must take the window with it, not just the object.
  if (window != nullptr) { EXPECT_FALSE(::IsWindow(window)); }
}

INSTANTIATE_TEST_SUITE_P(Libraries, ModuleLibrary,
                         ::testing::Values(Library{L"Velmora.dll", true},
                                           Library{L"Strandex.dll", true}),
                         [](const ::testing::TestParamInfo<Library>& info) {
                           std::wstring name = info.param.file;
                           // Drops the four characters of ".dll", since a test name may not hold a
                           // dot: "Velmora.dll" becomes "Velmora".
                           return std::string(name.begin(), name.end() - 4);
                         });

}  // namespace

namespace {

using VsnprintfFunction = int(__cdecl*)(char*, size_t, const char*, va_list);

// The export takes a va_list, which can be made only inside a variadic function.
int call_formatter(VsnprintfFunction f, char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = f(buffer, size, format, args);
  va_end(args);
  return result;
}

}  // namespace

// The result is the length the whole text would have, not what fitted. "volume-" has 7 characters
// and the number 13, so 20 is expected, while the 8-byte buffer keeps 7 and the end mark.
TEST(VelmoraExports, VsnprintfCutsTheTextAndAnswersTheWholeLength) {
  const std::wstring path = std::wstring(L"" KV_MODULE_DIR) + L"\\Velmora.dll";
  HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(library, nullptr) << ::GetLastError();
  const auto f = reinterpret_cast<VsnprintfFunction>(reinterpret_cast<void*>(::GetProcAddress(library, "vsnprintf")));
  ASSERT_NE(f, nullptr);
  char buffer[8];
  // Filled with a visible character, so that a missing end mark shows in the comparison.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(call_formatter(f, buffer, sizeof buffer, "%s-%llu", "volume", 1234567890123ULL), 20);
  EXPECT_STREQ(buffer, "volume-");
  EXPECT_EQ(call_formatter(f, buffer, sizeof buffer, "%u", 42u), 2);
  EXPECT_STREQ(buffer, "42");
  ::FreeLibrary(library);
}
