#pragma once
// GPT type GUIDs that the recognisers give the partitions they build, in the GPT on-disk byte
// order (first three fields little-endian), ready to copy into partition_record::type_guid.
#include "engine/disk/base/engine_types.h"

extern const u8 guid_basic_data[16];      // EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
extern const u8 guid_efi_system[16];      // C12A7328-F81F-11D2-BA4B-00A0C93EC93B
extern const u8 guid_apple_hfsplus[16];   // 48465300-0000-11AA-AA11-00306543ECAC
extern const u8 guid_linux_lvm[16];       // E6D6D379-F507-44C2-A23C-238F2A3DF928
extern const u8 guid_linux_swap[16];      // 0657FD6D-A4AB-43C4-84E5-0933C84B4F4F
extern const u8 guid_linux_raid[16];      // A19D880F-05FC-4D3B-A006-743F0F84911E
extern const u8 guid_solaris_root[16];    // 6A85CF4D-1DD2-11B2-99A6-080020736631
extern const u8 guid_solaris_var[16];     // 6A8EF2E9-1DD2-11B2-99A6-080020736631
extern const u8 guid_solaris_usr[16];     // 6A898CC3-1DD2-11B2-99A6-080020736631
extern const u8 guid_solaris_home[16];    // 6A90BA39-1DD2-11B2-99A6-080020736631
