#include "module_contract/oem_resources.h"

#include <cstring>

#include "toolkit/resources/wide_files.h"
#include "toolkit/skins/image_pools.h"

OEMResManager::OEMResManager() {
  // The whole program folder, however long: a path cut at MAX_PATH could load a library of
  // another folder.
  library_ = ::LoadLibraryW(LongPathForm(ProgramFolder() + L"Resource.dll").c_str());
}

OEMResManager::~OEMResManager() {
  delete splash_;
  if (splash_memory_ != nullptr) ::GlobalFree(splash_memory_);
  if (library_ != nullptr) ::FreeLibrary(library_);
}

bool OEMResManager::LoadOemResource(int id, const wchar_t* type, std::string& bytes) const {
  if (library_ == nullptr) return false;
  HRSRC found = ::FindResourceW(library_, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return false;
  const DWORD size = ::SizeofResource(library_, found);
  HGLOBAL loaded = size != 0 ? ::LoadResource(library_, found) : nullptr;
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return false;
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}

HICON OEMResManager::LoadOemIcon(int id) const {
  return library_ != nullptr ? ::LoadIconW(library_, MAKEINTRESOURCEW(id)) : nullptr;
}

Gdiplus::Image* OEMResManager::GetOemSplashImage() {
  if (splash_ != nullptr) return splash_;
  StartImagePools();  // GDI+
  std::string bytes;
  LoadOemResource(kOemSplashPng, L"png", bytes);
  // The image reads its stream for as long as it lives, so the memory stays with it.
  splash_memory_ = ::GlobalAlloc(GMEM_FIXED, bytes.size() + 1);
  IStream* stream = nullptr;
  if (splash_memory_ != nullptr) {
    std::memcpy(splash_memory_, bytes.data(), bytes.size());
    ::CreateStreamOnHGlobal(splash_memory_, FALSE, &stream);
  }
  splash_ = new Gdiplus::Image(stream, FALSE);
  if (stream != nullptr) stream->Release();
  return splash_;
}

OEMResManager& GetOEMResManager() {
  static auto* manager = new OEMResManager;  // never destroyed: the library stays loaded
  return *manager;
}
