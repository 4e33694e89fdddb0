/*
 * Holds the text and colour styles by name and rebuilds them from XML. LoadStyleDefinitions passes
 * the resource's text to BuildStylesFromXml, where each named "class" element fills its entry
 * through BkStyle::ApplyAttribute. GetStyleByName then hands out references into the pool, with a
 * default entry for unknown names.
 */
#include "toolkit/style/bk_style.h"

#include <tinyxml.h>

#include <map>

#include "toolkit/resources/color_parse.h"
#include "toolkit/resources/resource_reader.h"
#include "toolkit/style/font_pool.h"

namespace {

std::map<std::string, BkStyle>& StylePool() {
  static auto* pool = new std::map<std::string, BkStyle>;  // lives until the process ends
  return *pool;
}

}  // namespace

HRESULT BkStyle::ApplyAttribute(const std::string& attribute, const std::string& value,
                                bool loading) {
  const HRESULT base = CBkObject::ApplyAttribute(attribute, value, loading);
  if (SUCCEEDED(base)) return base;
  // Attributes arrive in document order and margin sets both directions: x-margin="3" then
  // margin="5" ends with 5 and 5, the reverse order with 3 and 5. Colours and the cursor return 1,
  // the others S_OK; both pass SUCCEEDED.
  if (attribute == "name") name = value;
  else if (attribute == "skin") skin_name = value;
  else if (attribute == "textmode") text_mode = ParseHex(value, -1);
  else if (attribute == "crbg") { crbg = ParseColor(value); return 1; }
  else if (attribute == "crbghover") { crbghover = ParseColor(value); return 1; }
  else if (attribute == "crtext") { crtext = ParseColor(value); return 1; }
  else if (attribute == "crhover") { crhover = ParseColor(value); return 1; }
  else if (attribute == "crdisabled") { crdisabled = ParseColor(value); return 1; }
  else if (attribute == "font") font = GetFontByFlags(WORD(ParseHex(value, -1)));
  else if (attribute == "hoverfont") hover_font = GetFontByFlags(WORD(ParseHex(value, -1)));
  else if (attribute == "x-margin") x_margin = ParseDecimal(value);
  else if (attribute == "y-margin") y_margin = ParseDecimal(value);
  else if (attribute == "margin") x_margin = y_margin = ParseDecimal(value);
  else if (attribute == "spacing") spacing = ParseDecimal(value);
  else if (attribute == "linespacing") line_spacing = ParseDecimal(value);
  else if (attribute == "cursor") {
    // An unknown word is refused and leaves the earlier cursor in place.
    if (value == "hand") cursor = kHandCursor;
    else if (value == "arrow") cursor = kArrowCursor;
    else return E_FAIL;
    return 1;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

bool LoadStyleDefinitions(int resource_id) {
  std::string xml;
  // Returns before the pool is touched, so a missing resource keeps the current styles.
  if (!ReadXmlResource(resource_id, xml, L"xml")) return false;
  return BuildStylesFromXml(xml);
}

bool BuildStylesFromXml(const std::string& xml) {
  auto& pool = StylePool();
  pool.clear();
  // The entry GetStyleByName falls back to. It is made before parsing, so it is there even when
  // the text is broken.
  pool[""] = BkStyle();
  TiXmlDocument document;
  document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) return false;
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || std::string(root->Value()) != "style") return true;
  for (const TiXmlElement* entry = root->FirstChildElement("class"); entry != nullptr;
       entry = entry->NextSiblingElement("class")) {
    const char* name = entry->Attribute("name");
    // Without a name the entry could not be looked up, so it is skipped.
    if (name == nullptr) continue;
    // A second class of the same name changes the existing entry.
    pool[name].LoadFromXml(entry);
  }
  return true;
}

// The reference points into the pool: adding entries does not move it, but the next
// BuildStylesFromXml destroys it, so it must not be kept across a reload.
const BkStyle& GetStyleByName(const std::string& name) {
  auto& pool = StylePool();
  const auto found = pool.find(name);
  if (found != pool.end()) return found->second;
  // operator[] creates a default style if the entry is absent, so this works even before any
  // definitions are loaded.
  return pool[""];
}
