#pragma once
// GPT partition type GUIDs that the engine names or tests.
#include "engine/disk/tables/gpt_guid.h"

inline constexpr guid_bytes GPT_TYPE_MS_DATA = guid_from_text("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
inline constexpr guid_bytes GPT_TYPE_MS_RESERVED = guid_from_text("E3C9E316-0B5C-4DB8-817D-F92DF00215AE");
inline constexpr guid_bytes GPT_TYPE_LINUX_RAID = guid_from_text("A19D880F-05FC-4D3B-A006-743F0F84911E");
inline constexpr guid_bytes GPT_TYPE_LINUX_LVM = guid_from_text("E6D6D379-F507-44C2-A23C-238F2A3DF928");
inline constexpr guid_bytes GPT_TYPE_MAC_HFS = guid_from_text("48465300-0000-11AA-AA11-00306543ECAC");

// Display name of a type GUID, or null when the table does not know it.
const char* gpt_type_name(const u8* type_guid);
