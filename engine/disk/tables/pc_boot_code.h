#pragma once
// The built-in MBR boot code (bytes 0-439 of sector 0), assembled from boot/mbr_boot.S when the
// engine is built.
#include "engine/disk/base/engine_types.h"

constexpr unsigned PC_BOOT_CODE_SIZE = 440;
extern const u8 pc_boot_code[PC_BOOT_CODE_SIZE];
