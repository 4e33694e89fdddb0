#pragma once
// The CRC-32 of IEEE 802.3 as UEFI uses it for GPT headers and entry arrays (reflected,
// polynomial 0xEDB88320). The update neither presets nor inverts: callers start from
// 0xFFFFFFFF and invert the result.
#include <cstddef>

#include "engine/disk/base/engine_types.h"

u32 crc32_update(u32 crc, const void* bytes, std::size_t length);
// The complete CRC of one block: preset, update, invert.
u32 crc32_of(const void* bytes, std::size_t length);
