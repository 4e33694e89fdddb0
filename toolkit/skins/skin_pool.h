#pragma once
// The process-wide skin pool: skins by name, built from the skins XML resource.
#include <string>

#include "toolkit/skins/skin_base.h"

// Rebuilds the pool from the skins resource; false when the resource is missing (the pool is
// then left as it was).
bool LoadSkinDefinitions(int resource_id);
// Rebuilds the pool from XML text whose root is "skins"; false when it does not parse (the pool
// is then empty).
bool BuildSkinsFromXml(const std::string& xml);
// The skin of that name, or null. Items look skins up at each paint, so a reload shows at once.
CBkSkinBase* FindSkin(const std::string& name);
// A new skin of the element name, or null for a name no skin class has.
CBkSkinBase* CreateSkinByTag(const char* tag);
