// libFuzzer target for a listing and copies over a fuzzed memory disk. The first byte chooses
// FAT12 or exFAT and whether the boot sector comes from the input; otherwise a valid boot sector
// is put in front of the input, so the fuzzer works on the FAT, folders and data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/fs/listing/reader_choice.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "testing/support/memory_disk.h"

namespace {

constexpr std::size_t IMAGE_BYTES = 64 * 1024;

void fat12_boot(u8* b) {
  b[0] = 0xEB; b[1] = 0x3C; b[2] = 0x90;
  put_le16(b + 11, 512);
  b[13] = 1;                // sectors per cluster
  put_le16(b + 14, 1);      // reserved
  b[16] = 1;                // FATs
  put_le16(b + 17, 16);     // root entries: one sector
  put_le16(b + 19, IMAGE_BYTES / 512);
  b[21] = 0xF8;
  put_le16(b + 22, 2);      // sectors per FAT
  put_le16(b + 510, 0xAA55);
}

void exfat_boot(u8* b) {
  std::memcpy(b + 3, "EXFAT   ", 8);
  put_le32(b + 80, 1);      // FAT at sector 1
  put_le32(b + 84, 3);      // three FAT sectors
  put_le32(b + 88, 4);      // heap at sector 4
  put_le32(b + 92, IMAGE_BYTES / 512 - 4);
  put_le32(b + 96, 2);      // root at the first cluster
  b[108] = 9;
  b[109] = 0;
  put_le16(b + 510, 0xAA55);
}

void walk(disk_record* disk, const partition_record* p, dir_session* s, u32 directory, int depth, int* copies) {
  file_entry_list list;
  init_file_entry_list(&list);
  s->list_dir(disk, p, s, directory, &list);
  for (file_entry* e = list.next; e != &list; e = e->next) {
    if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0) continue;
    if (file_entry_is_directory(s, e)) {
      if (depth < 4) walk(disk, p, s, e->inode, depth + 1, copies);
    } else if (*copies < 4 && e->size <= IMAGE_BYTES * 2) {
      ++*copies;
      std::snprintf(s->current_path, sizeof s->current_path, "/%s", e->name);
      s->copy_entry(disk, p, s, e);
    }
  }
  free_file_entry_list(&list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  static std::string folder = std::filesystem::temp_directory_path().string() + "/kv-undelete-fuzz-" +
                              std::to_string(static_cast<long>(::getpid()));
  if (size < 1) return 0;
  const u8 flags = data[0];
  ++data;
  --size;
  std::vector<u8> image(IMAGE_BYTES);
  const bool exfat = (flags & 1) != 0;
  const std::size_t at = (flags & 2) != 0 ? 0 : 512;
  if (at != 0) (exfat ? exfat_boot : fat12_boot)(image.data());
  std::memcpy(image.data() + at, data, size < IMAGE_BYTES - at ? size : IMAGE_BYTES - at);
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512));
  partition_record partition{};
  reset_partition_record(&partition, &scheme_none);
  partition.part_size = IMAGE_BYTES;
  partition.upart_type = exfat ? UP_EXFAT : UP_FAT12;
  dir_session session{};
  if (open_dir_session(&session, &partition, disk, 0) != 0) return 0;
  std::filesystem::remove_all(folder);
  session.output_folder = folder.data();
  int copies = 0;
  walk(disk, &partition, &session, session.current_dir_inode, 0, &copies);
  session.output_folder = nullptr;
  session.close_session(&session);
  if (!kvtest::memory_disk_state(disk).writes.empty()) __builtin_trap();
  return 0;
}
