/*
 * Loads the bytes of a typed resource into a string, preferring a file in the locator's folder
 * over the module's resource section. ReadXmlResource consults the process-wide locator first and
 * hands over to LoadBkResource when the file gives nothing; one size limit holds for both sources.
 */
#include "toolkit/resources/resource_reader.h"

#include <cwchar>

#include "toolkit/resources/wide_files.h"
#include "toolkit/window/app_module.h"

namespace {

// Resource and override files hold layouts and small images; anything larger is refused.
constexpr DWORD kMaxResourceBytes = 32u << 20;

}  // namespace

ResourceLocator& GetResourceLocator() {
  static ResourceLocator locator;
  return locator;
}

bool ReadXmlResource(int id, std::string& text, const wchar_t* type) {
  const ResourceLocator& locator = GetResourceLocator();
  if (!locator.override_folder.empty()) {
    wchar_t name[64];
    std::swprintf(name, 64, L"\\%d.%ls", id, type);
    // An empty file counts as absent. Id 7 with type "png" gives the name "\7.png", so the
    // separator comes with the name.
    if (ReadWholeFile(locator.override_folder + name, text, kMaxResourceBytes) && !text.empty()) {
      return true;
    }
  }
  return LoadBkResource(id, text, type);
}

bool LoadBkResource(int id, std::string& text, const wchar_t* type) {
  const HMODULE module = kvw::ThisModule();
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return false;
  const DWORD size = ::SizeofResource(module, found);
  if (size == 0 || size > kMaxResourceBytes) return false;
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return false;
  // The size is passed because resource bytes have no terminator and may contain zeros.
  text.assign(static_cast<const char*>(bytes), size);
  return true;
}
