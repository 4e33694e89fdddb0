/*
 * Holds the skins by name and rebuilds them from XML. LoadSkinDefinitions passes the resource's
 * text to BuildSkinsFromXml, which empties the pool, makes a skin for each named child with a
 * known tag and lets it load its own attributes. The pool owns the skins, so a pointer from
 * FindSkin must not be kept across a rebuild.
 */
#include "toolkit/skins/skin_pool.h"

#include <tinyxml.h>

#include <map>
#include <memory>

#include "toolkit/resources/resource_reader.h"
#include "toolkit/skins/bitmap_skins.h"
#include "toolkit/skins/drawn_skins.h"
#include "toolkit/skins/png_skin.h"

namespace {

// Allocated once and not deleted, so no static destructor runs on it at exit.
std::map<std::string, std::unique_ptr<CBkSkinBase>>& SkinPool() {
  static auto* pool = new std::map<std::string, std::unique_ptr<CBkSkinBase>>;
  return *pool;
}

template <class Skin>
CBkSkinBase* MakeIfTag(const char* tag) {
  return std::strcmp(tag, Skin::kTagName) == 0 ? new Skin : nullptr;
}

}  // namespace

bool LoadSkinDefinitions(int resource_id) {
  std::string xml;
  if (!ReadXmlResource(resource_id, xml, L"xml")) return false;
  return BuildSkinsFromXml(xml);
}

bool BuildSkinsFromXml(const std::string& xml) {
  auto& pool = SkinPool();
  pool.clear();
  TiXmlDocument document;
  document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return false;
  const TiXmlElement* root = document.RootElement();
  // Another root element is not a failure: the result is true with an empty pool.
  if (root == nullptr || std::string(root->Value()) != "skins") return true;
  for (const TiXmlElement* element = root->FirstChildElement(); element != nullptr;
       element = element->NextSiblingElement()) {
    const char* name = element->Attribute("name");
    if (name == nullptr) continue;
    std::unique_ptr<CBkSkinBase> skin(CreateSkinByTag(element->Value()));
    if (!skin) continue;
    skin->LoadFromXml(element);
    // Assigning rather than inserting lets a later definition replace, and delete, an earlier one
    // of the same name.
    pool[name] = std::move(skin);
  }
  return true;
}

CBkSkinBase* FindSkin(const std::string& name) {
  const auto found = SkinPool().find(name);
  return found != SkinPool().end() ? found->second.get() : nullptr;
}

// The caller owns the returned skin; BuildSkinsFromXml puts it straight into a unique_ptr.
CBkSkinBase* CreateSkinByTag(const char* tag) {
  if (tag == nullptr) return nullptr;
  // A new skin class has to be added to this list before XML can create it.
  for (auto* make : {&MakeIfTag<CBkImageSkin>, &MakeIfTag<CBkSkinImgFrame>,
                     &MakeIfTag<CBkSkinButton>, &MakeIfTag<CBkSkinImgHorzExtend>,
                     &MakeIfTag<CBkSkinGradation>, &MakeIfTag<CBkPngSkin>}) {
    if (CBkSkinBase* skin = make(tag)) return skin;
  }
  return nullptr;
}
