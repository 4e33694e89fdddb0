// Reads fuzzer bytes as the text of "backup.log".
#include <vector>

#include "engine/disk/tables/header_file.h"
#include "engine/disk/tables/partition_schemes.h"
#include "testing/support/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first run and reused by later ones; it claims 1 TiB without supplying any bytes.
  static disk_record* disk = [] {
    disk_record* d = kvtest::make_memory_disk({}, 512, 1ull << 40, "fuzz");
    d->scheme = &scheme_i386;
    return d;
  }();
  // Longer input is cut to BACKUP_READ_LIMIT - 1 bytes, leaving room for the terminating NUL.
  std::vector<char> text(data, data + (size < BACKUP_READ_LIMIT ? size : BACKUP_READ_LIMIT - 1));
  text.push_back('\0');
  partition_backup_free(parse_backup_text(disk, text.data(), 2));
  return 0;
}
