/*
 * Builds the one-line texts that name a device, its size, its geometry or model, and whether it is
 * read-only. Both functions format into buffers inside the disk record and return a pointer to
 * them, so a text lasts until the same function runs again on that record or the record is freed,
 * and the caller must not free it.
 */
#include "engine/disk/device/device_description.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/size_text.h"
#include "engine/disk/base/text_util.h"

namespace {

// The letter of a name that reads \\.\X: exactly, or 0.
char drive_letter(const char* name) {
  if (name == nullptr) return 0;
  if (name[0] == '\\' && name[1] == '\\' && name[2] == '.' && name[3] == '\\' && name[4] != '\0' && name[5] == ':' &&
      name[6] == '\0')
    return name[4];
  return 0;
}

}  // namespace

const char* describe_device(disk_record* disk, bool read_only, bool allow_drive_letter) {
  char size[64];
  format_size_text(size, disk->disk_size);
  const char* mark = read_only ? " (RO)" : "";
  const disk_geometry& g = disk->geometry;
  char letter = allow_drive_letter ? drive_letter(disk->device_name) : 0;
  char* out = disk->description_text;
  // With one head and one sector per track a cylinder is a single sector, so the cylinder count is
  // printed as the number of sectors. That form is used only when drive letters are not allowed.
  if (letter != 0)
    format_text(out, sizeof disk->description_text, "Drive %c: - %s - CHS %lu %u %u%s", letter, size,
                static_cast<unsigned long>(g.cylinders), g.heads, g.sectors_per_track, mark);
  else if (!allow_drive_letter && g.heads == 1 && g.sectors_per_track == 1)
    format_text(out, sizeof disk->description_text, "Disk %s - %s - %lu sectors%s", disk->device_name, size,
                static_cast<unsigned long>(g.cylinders), mark);
  else
    format_text(out, sizeof disk->description_text, "Disk %s - %s - CHS %lu %u %u%s", disk->device_name, size,
                static_cast<unsigned long>(g.cylinders), g.heads, g.sectors_per_track, mark);
  return out;
}

const char* describe_device_short(disk_record* disk, bool read_only, bool allow_drive_letter) {
  char size[64];
  format_size_text(size, disk->disk_size);
  const char* mark = read_only ? " (RO)" : "";
  char letter = allow_drive_letter ? drive_letter(disk->device_name) : 0;
  char* out = disk->short_description_text;
  const std::size_t room = sizeof disk->short_description_text;
  // The model is optional and comes last, so the four cases differ only in the prefix and in
  // whether a model follows.
  if (letter != 0 && disk->model != nullptr)
    format_text(out, room, "Drive %c: - %s%s - %s", letter, size, mark, disk->model);
  else if (letter != 0)
    format_text(out, room, "Drive %c: - %s%s", letter, size, mark);
  else if (disk->model != nullptr)
    format_text(out, room, "Disk %s - %s%s - %s", disk->device_name, size, mark, disk->model);
  else
    format_text(out, room, "Disk %s - %s%s", disk->device_name, size, mark);
  return out;
}
