#pragma once
// OEMResManager: the optional OEM resource library Resource.dll beside the program, loaded on
// first use and kept until the process ends. It supplies the message box's title icon (icon
// 2000) and the splash picture (PNG 3002).
#include <windows.h>

#include <string>

#include "toolkit/gdiplus_api.h"

constexpr int kOemTitleIcon = 2000;
constexpr int kOemSplashPng = 3002;

class OEMResManager {
 public:
  OEMResManager();
  virtual ~OEMResManager();
  OEMResManager(const OEMResManager&) = delete;
  OEMResManager& operator=(const OEMResManager&) = delete;

  HMODULE library() const { return library_; }
  // The raw bytes of the library's resource (id, type); false when there are none.
  bool LoadOemResource(int id, const wchar_t* type, std::string& bytes) const;
  // The library's icon of that id, or null.
  HICON LoadOemIcon(int id) const;
  // PNG 3002, decoded on the first call and kept; an image that failed to load (no size, draws
  // nothing) when the library or the picture is missing.
  Gdiplus::Image* GetOemSplashImage();

 private:
  HMODULE library_ = nullptr;
  HGLOBAL splash_memory_ = nullptr;
  Gdiplus::Image* splash_ = nullptr;
};

// The process's one OEMResManager, made on the first call.
OEMResManager& GetOEMResManager();
