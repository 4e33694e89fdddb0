/*
 * Passes an element's attributes one at a time to the virtual ApplyAttribute, so the most derived
 * class sees them first.
 */
#include "toolkit/style/bk_object.h"

#include <tinyxml.h>

bool CBkObject::LoadFromXml(const TiXmlElement* element) {
  if (element == nullptr) return false;
  for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    // The result is dropped, so a refused attribute does not stop the rest.
    ApplyAttribute(attribute->Name(), attribute->Value(), true);
  }
  return true;
}

HRESULT CBkObject::ApplyAttribute(const std::string&, const std::string&, bool) { return E_FAIL; }
