#pragma once
// The opened disk, volume or image that every engine part reads and writes through.
#include "engine/disk/base/engine_types.h"

struct partition_scheme;
struct disk_record;

struct disk_geometry {
  u32 cylinders;
  u32 heads;
  u32 sectors_per_track;
  u32 bytes_per_sector;
};

enum disk_access_flags : int {
  DISK_ACCESS_READ_WRITE = 0x2,
  DISK_ACCESS_LIST_EVERY_DEVICE = 0x10,
  DISK_ACCESS_ALIGNED_BUFFERS = 0x4000,
};

enum disk_display_unit : int { DISPLAY_SECTORS = 1, DISPLAY_CHS = 2 };

struct disk_record {
  char description_text[128];
  char short_description_text[128];
  disk_geometry geometry;
  u64 disk_size;
  char* device_name;
  char* model;
  char* serial_number;
  char* firmware_revision;
  const char* (*describe)(disk_record* disk);
  const char* (*describe_short)(disk_record* disk);
  int (*read_at)(disk_record* disk, void* buffer, u32 count, u64 offset);
  int (*write_at)(disk_record* disk, const void* buffer, u32 count, u64 offset);
  int (*flush)(disk_record* disk);
  void (*release)(disk_record* disk);
  const partition_scheme* scheme;
  const partition_scheme* detected_scheme;
  void* access_data;
  u64 real_size;
  u64 user_max;
  u64 native_max;
  u64 dco;
  u64 volume_offset;
  u8* read_buffer;
  u8* write_buffer;
  u32 read_buffer_size;
  u32 write_buffer_size;
  int written_flag;
  int geometry_from_table;
  int access_flags;
  int display_unit;
  u32 sector_size;
  int protected_area_flags;
};

struct disk_list {
  disk_record* disk;
  disk_list* prev;
  disk_list* next;
};

// The sector sizes the device layer takes from the system: 1 byte to 16 MiB.
constexpr u32 MAX_SECTOR_SIZE = 16777216;

// Bytes to read for a boot or table sector: one sector of the disk, but never fewer than 512,
// the bytes that hold every fixed field and the end mark of such a sector.
inline u32 boot_sector_bytes(const disk_record* disk) { return disk->sector_size < 512 ? 512 : disk->sector_size; }

// Sets the fields every opener starts from (no sizes, no buffers, no texts, CHS display).
void init_disk_record(disk_record* disk);
// Takes the disk in units of another sector size (a power of two from 512 that divides the disk),
// as when it is opened again with it: the geometry's cylinders follow.
void set_disk_sector_size(disk_record* disk, u32 sector_size);
// Frees the record and everything it owns; the access layer has already closed its device.
void free_disk_record(disk_record* disk);

// Appends the disk unless a listed disk has the same device name, in which case the new
// disk is released. Returns the head.
disk_list* disk_list_insert(disk_list* list, disk_record* disk);
// As disk_list_insert, but a 512-byte disk with the model (or, without models, the size) and
// sector size of a listed disk is released as a duplicate: a volume of a listed physical disk.
disk_list* disk_list_insert_nodup(disk_list* list, disk_record* disk, const char* name, int verbose);
// Releases every disk and node; returns the OR of the disks' written_flag.
int disk_list_free(disk_list* list);

#if KV_I686_ABI
static_assert(sizeof(disk_geometry) == 16);
static_assert(offsetof(disk_record, geometry) == 256);
static_assert(offsetof(disk_record, disk_size) == 272);
static_assert(offsetof(disk_record, device_name) == 280);
static_assert(offsetof(disk_record, describe) == 296);
static_assert(offsetof(disk_record, scheme) == 320);
static_assert(offsetof(disk_record, access_data) == 328);
static_assert(offsetof(disk_record, real_size) == 336);
static_assert(offsetof(disk_record, read_buffer) == 376);
static_assert(offsetof(disk_record, sector_size) == 408);
static_assert(sizeof(disk_record) == 416);
static_assert(sizeof(disk_list) == 12);
#endif
