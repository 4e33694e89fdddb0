// NetWare partitions: the partition sector at the start.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"

// Recognises a NetWare partition by a 12-byte mark at offset 1 of its first sector. The probe
// reads that sector itself, the builder gets it from its caller, and both rely on the same test
// before they fill anything in.
int verify_netware_header(const u8* b, partition_record* partition) {
  if (std::memcmp(b + 1, "Nw_PaRtItIoN", 12) != 0) return 1;
  partition->upart_type = UP_NETWARE;
  return 0;
}

int probe_netware(disk_record* disk, partition_record* partition) {
  recogniser_buffer buffer(512);
  if (!buffer.read(disk, partition->part_offset)) return 1;
  return verify_netware_header(buffer.data(), partition);
}

int build_netware_partition(partition_record* partition, const u8* b, disk_record* disk) {
  if (verify_netware_header(b, partition) != 0) return 1;
  partition->type_i386 = 0x65;
  // Widened before multiplying: 0x800000 sectors of 512 bytes are 4 GiB, which would wrap to 0 in
  // 32 bits.
  partition->part_size = static_cast<u64>(le32(b + 20)) * disk->sector_size;
  partition->volume_label[0] = '\0';
  partition->info_text[0] = '\0';
  return 0;
}
