#pragma once
// CBkObject: the root of everything the toolkit loads from an XML element (items, skins, styles).
#include <windows.h>

#include <cstring>
#include <string>

class TiXmlElement;

class CBkObject {
 public:
  virtual ~CBkObject() = default;
  // The name equals this class's own element name (exact, case-sensitive).
  virtual bool MatchesTag(const char* name) const = 0;
  virtual const char* TagName() const = 0;
  // Applies every attribute of the element in document order; false without an element.
  virtual bool LoadFromXml(const TiXmlElement* element);
  // E_FAIL for a name the class does not take; 0 or 1 when it took it. A derived class asks its
  // base first, so a base class's names cannot be redefined.
  virtual HRESULT ApplyAttribute(const std::string& name, const std::string& value, bool loading);
};

// The element name of a concrete class, for MatchesTag and TagName.
#define BK_DECLARE_TAG(tag)                                                      \
 public:                                                                         \
  static constexpr const char* kTagName = tag;                                   \
  bool MatchesTag(const char* name) const override {                             \
    return name != nullptr && std::strcmp(name, kTagName) == 0;                  \
  }                                                                              \
  const char* TagName() const override { return kTagName; }
