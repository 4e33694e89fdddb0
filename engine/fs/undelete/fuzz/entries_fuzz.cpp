// libFuzzer target for the directory entry decoders (FAT or exFAT, chosen at build time): the
// first byte gives the list flags, the rest is the folder's bytes.
#include <cstddef>
#include <cstdint>

#include "engine/disk/base/engine_log.h"
#include "engine/fs/undelete/exfat_directory.h"
#include "engine/fs/undelete/fat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  if (size < 1) return 0;
  file_entry_list list;
  init_file_entry_list(&list);
#ifdef FUZZ_EXFAT
  exfat_directory_extras extras;
  exfat_dir_entries_to_list(data + 1, size - 1, data[0], &list, &extras);
#else
  fat_dir_entries_to_list(data + 1, size - 1, data[0], &list);
#endif
  file_entry_list_sort(&list);
  free_file_entry_list(&list);
  return 0;
}
