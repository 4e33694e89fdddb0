#pragma once
// Items that show images: a skin's sub-image ("img"), an image button whose sub-image follows its
// state ("imgbtn"), a row of skins ("imglisth") and a GDI+ image handed over by code
// ("memimage").
#include <map>
#include <string>

#include "toolkit/gdiplus_api.h"
#include "toolkit/items/bk_window.h"

class CBkSkinBase;

class CBkImageWnd : public CBkWindow {
  BK_DECLARE_TAG("img")

 public:
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 protected:
  // The sub-image index handed to the skin.
  virtual int SubImage() const { return sub_; }
  // The pooled skin named by "skin"; looked up at each use, so reloaded skins are never stale.
  CBkSkinBase* Skin() const;

  int sub_ = -1;
  std::string skin_name_;
};

class CBkImageBtnWnd : public CBkImageWnd {
  BK_DECLARE_TAG("imgbtn")

 public:
  bool RedrawsOnStateChange() override { return true; }

 protected:
  int SubImage() const override;
};

class CBkImageListHWnd : public CBkWindow {
  BK_DECLARE_TAG("imglisth")

 public:
  bool LoadFromXml(const TiXmlElement* element) override;
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  void ParseSkinList(const std::string& text);
  void ParseSubList(const std::string& text);

  int sub_ = -1;
  std::string skin_name_;
  int image_count_ = 0;
  std::map<std::string, int> subs_;
  std::map<std::string, std::string> skins_;  // key -> skin name, empty for none
};

class CBkMemoryImage : public CBkWindow {
  BK_DECLARE_TAG("memimage")

 public:
  // The image is owned by the caller and must outlive the item or be replaced first. Layouts
  // cannot name an image by address: only code hands one over.
  void SetImage(Gdiplus::Image* image) { image_ = image; }
  HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading) override;
  bool HandleItemMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  Gdiplus::Image* image_ = nullptr;
  int autosize_ = 1;
};
