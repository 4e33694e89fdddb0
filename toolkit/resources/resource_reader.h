#pragma once
// Typed resources by numeric id: XML layouts, skins and styles ("xml") and PNG images ("png"),
// read from the resources of the module this build of the toolkit is linked into.
#include <windows.h>

#include <string>

// Where resources may come from instead of the module's own resources. Empty by default.
struct ResourceLocator {
  // A folder holding files named "<id>.<type>" ("100.xml", "7.png", "12.bmp").
  std::wstring override_folder;
  // A module whose bitmap resources stand in for the own module's.
  HMODULE alternative_module = nullptr;
};
ResourceLocator& GetResourceLocator();

// Reads the resource of that id and type (from the override folder first when one is set).
// True when something was read.
bool ReadXmlResource(int id, std::string& text, const wchar_t* type);
// Copies a resource of the module's own resources (integer id, string type).
bool LoadBkResource(int id, std::string& text, const wchar_t* type);
