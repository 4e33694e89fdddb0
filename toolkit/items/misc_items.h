#pragma once
// Lines and icons: "hr", "icon" (an icon resource or system icon) and "iconfrommodule" (the shell
// icon of a file).
#include "toolkit/items/bk_window.h"

class CBkLine : public CBkWindow {
  BK_DECLARE_TAG("hr")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  int pen_style_ = PS_SOLID;
  int pen_width_ = 1;
};

class CBkIconWnd : public CBkWindow {
  BK_DECLARE_TAG("icon")

 public:
  ~CBkIconWnd() override;
  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  // An icon the owning dialog shows here when the item loaded none; the dialog keeps it.
  void SetDialogIcon(HICON icon) { dialog_icon_ = icon; }

 private:
  void LoadIconOfSource();
  void ReleaseLoadedIcon();

  HICON icon_ = nullptr;
  bool icon_is_shared_ = false;  // a system icon, which is never destroyed
  int src_ = -1;
  int loaded_src_ = -1;
  int size_ = 16;
  int oem_ = 0;
  HICON dialog_icon_ = nullptr;
};

class CBkDrawFileIcon : public CBkWindow {
  BK_DECLARE_TAG("iconfrommodule")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  std::string source_file_;
  HICON given_icon_ = nullptr;
};
